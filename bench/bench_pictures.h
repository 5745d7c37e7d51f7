#pragma once

#include <QTextStream>

class TdmMain;

// Page pictures: the pipeline against djpeg, and the window thread's time per page change.
void benchPictures(QTextStream &out, TdmMain &dm);
