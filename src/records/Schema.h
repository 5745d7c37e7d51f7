#pragma once

#include "data/ColumnCatalogue.h"

// The schema's columns as the store layer must know them: given to each
// connection the records are read over (Connection::setColumns).
namespace Schema {
const ColumnCatalogue &columns();
}
