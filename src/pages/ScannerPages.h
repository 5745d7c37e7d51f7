#pragma once

#include "pages/PageIntake.h"

class Scanner;

// Pages straight from the scanner, each scanned on a worker thread (the
// window keeps painting and Отмена reaches the scanner) and encoded as JPEG.
class ScannerPages : public PageSource {
public:
    explicit ScannerPages(Scanner &scanner) : m_scanner(scanner) {}
    int total() const override { return 0; }
    std::optional<IntakePage> next() override;
    void cancel() override;

private:
    Scanner &m_scanner;
    int m_scanned = 0;
};
