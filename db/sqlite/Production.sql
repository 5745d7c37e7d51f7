-- Published builds of the office's programs.
CREATE TABLE Prog_Update (
  Prog_Name VARCHAR(50) COLLATE KELVRA_CI NOT NULL,
  Prog_ver VARCHAR(50),
  Prog_Exe BLOB
);
