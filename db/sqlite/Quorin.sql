-- The personnel catalogue of the neighbouring system; the program only reads it.
CREATE TABLE Kelvra_FIO_DATA (
  TAB INT PRIMARY KEY,
  FIO NVARCHAR(150) COLLATE KELVRA_CI,
  DEPARTMENT NVARCHAR(150) COLLATE KELVRA_CI
);
