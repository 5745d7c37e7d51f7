-- The personnel catalogue of the neighbouring system; the program only reads it.
CREATE TABLE Kelvra_FIO_DATA (
  TAB INT PRIMARY KEY,
  FIO NVARCHAR(150),
  DEPARTMENT NVARCHAR(150)
);
