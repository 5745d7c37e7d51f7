#pragma once

#include <QString>
#include <QStringList>

struct AppContext;

// Renders both tabs of the main window and every other window to PNG files
// in the folder: main-orders.png, main-poly.png, poly-print-preview.png,
// docshow.png, doctypes.png, pageno.png, pagemodyfi.png, polytypes.png,
// startup.png. Returns the files written; a file that could not be written
// is left out.
QStringList writeScreenshots(AppContext &ctx, const QString &folder);

// How many files a complete run writes.
inline constexpr int ScreenshotCount = 12;
