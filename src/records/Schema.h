#pragma once

// The schema's columns as the store layer must know them (ColumnCatalogue):
// installed by the data module, and by anything that reads the store without one.
namespace Schema {
void installColumns();
}
