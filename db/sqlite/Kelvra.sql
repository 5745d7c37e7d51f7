-- The program's own catalogue. Statements end with ";" at the end of a line.
-- Text columns compare as on SQL Server (letter case and trailing blanks ignored)
-- through the collation KELVRA_CI, which the program registers on every connection.
CREATE TABLE Kelvra_Prikaz_Groups (
  IdGroup INTEGER PRIMARY KEY,
  GroupName VARCHAR(20) COLLATE KELVRA_CI
);
CREATE TABLE Kelvra_Prikaz_Categories (
  IdCategory INTEGER PRIMARY KEY,
  CategoryName NVARCHAR(100) COLLATE KELVRA_CI,
  IdGroup INTEGER
);
CREATE TABLE Kelvra_Prikaz_Types (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  d_type VARCHAR(20) COLLATE KELVRA_CI,
  idCategory SMALLINT,
  t_Importance SMALLINT
);
CREATE TABLE Kelvra_Prikaz_Main (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  Number VARCHAR(20) COLLATE KELVRA_CI,
  Page_Number SMALLINT,
  DT DATETIME,
  Importance BOOLEAN,
  id_type SMALLINT
);
CREATE INDEX Kelvra_Prikaz_Main_DT ON Kelvra_Prikaz_Main (DT);
CREATE INDEX Kelvra_Prikaz_Main_Number ON Kelvra_Prikaz_Main (Number);
CREATE TABLE Kelvra_Prikaz_Scans (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  id_doc INTEGER REFERENCES Kelvra_Prikaz_Main (id) ON DELETE CASCADE,
  DocPageNo SMALLINT,
  DocScan BLOB
);
CREATE INDEX Kelvra_Prikaz_Scans_doc ON Kelvra_Prikaz_Scans (id_doc, DocPageNo);
-- A document's pages go with it, and a page of a deleted document is refused
-- (the program turns foreign keys on for every connection).
CREATE TRIGGER Kelvra_Prikaz_Main_delete_pages AFTER DELETE ON Kelvra_Prikaz_Main
BEGIN
  DELETE FROM Kelvra_Prikaz_Scans WHERE id_doc = old.id;
END;
-- The recognised text of the pages and its word index (the stems of the words),
-- kept by triggers; a page's text goes with the page.
CREATE TABLE Kelvra_Prikaz_ScanText (
  id_scan INTEGER PRIMARY KEY,
  id_doc INTEGER NOT NULL,
  PageText TEXT,
  Stems TEXT,
  Engine VARCHAR(60),
  RecognizedAt DATETIME,
  Failure TEXT
);
CREATE INDEX Kelvra_Prikaz_ScanText_doc ON Kelvra_Prikaz_ScanText (id_doc);
CREATE VIRTUAL TABLE Kelvra_Prikaz_ScanFts USING fts5(
  Stems, content='Kelvra_Prikaz_ScanText', content_rowid='id_scan');
CREATE TRIGGER Kelvra_Prikaz_ScanText_ai AFTER INSERT ON Kelvra_Prikaz_ScanText BEGIN
  INSERT INTO Kelvra_Prikaz_ScanFts (rowid, Stems) VALUES (new.id_scan, new.Stems);
END;
CREATE TRIGGER Kelvra_Prikaz_ScanText_ad AFTER DELETE ON Kelvra_Prikaz_ScanText BEGIN
  INSERT INTO Kelvra_Prikaz_ScanFts (Kelvra_Prikaz_ScanFts, rowid, Stems) VALUES ('delete', old.id_scan, old.Stems);
END;
CREATE TRIGGER Kelvra_Prikaz_ScanText_au AFTER UPDATE ON Kelvra_Prikaz_ScanText BEGIN
  INSERT INTO Kelvra_Prikaz_ScanFts (Kelvra_Prikaz_ScanFts, rowid, Stems) VALUES ('delete', old.id_scan, old.Stems);
  INSERT INTO Kelvra_Prikaz_ScanFts (rowid, Stems) VALUES (new.id_scan, new.Stems);
END;
CREATE TRIGGER Kelvra_Prikaz_Scans_delete_text AFTER DELETE ON Kelvra_Prikaz_Scans BEGIN
  DELETE FROM Kelvra_Prikaz_ScanText WHERE id_scan = old.id;
END;
CREATE TABLE Kelvra_Poly_Types (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  Type_Importence INT,
  Type_Name VARCHAR(20) COLLATE KELVRA_CI
);
-- One record per list type, personnel number and list month: a second
-- workstation's simultaneous insert is refused instead of duplicated.
CREATE TABLE Kelvra_Poly_Main (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  id_type INT,
  TabNo INT,
  DateIN DATETIME,
  Status BOOLEAN DEFAULT 0,
  Deb INT DEFAULT 0,
  DateOUT DATETIME,
  UNIQUE (id_type, TabNo, DateIN)
);
-- The list view reads one type's last months.
CREATE INDEX Kelvra_Poly_Main_type_date ON Kelvra_Poly_Main (id_type, DateIN);
CREATE TABLE Kelvra_Poly_Month (
  Month_Name VARCHAR(20) COLLATE KELVRA_CI
);

INSERT INTO Kelvra_Prikaz_Groups (IdGroup, GroupName) VALUES (1, 'Kelvra');
INSERT INTO Kelvra_Prikaz_Groups (IdGroup, GroupName) VALUES (2, 'Секретарь');
INSERT INTO Kelvra_Prikaz_Categories (IdCategory, CategoryName, IdGroup) VALUES (1, 'Охрана труда', 1);
INSERT INTO Kelvra_Prikaz_Categories (IdCategory, CategoryName, IdGroup) VALUES (2, 'Пожарная безопасность', 1);
INSERT INTO Kelvra_Prikaz_Categories (IdCategory, CategoryName, IdGroup) VALUES (3, 'Основная деятельность', 2);
INSERT INTO Kelvra_Prikaz_Categories (IdCategory, CategoryName, IdGroup) VALUES (4, 'Кадровые', 2);
INSERT INTO Kelvra_Prikaz_Types (d_type, idCategory) VALUES ('Инструктаж', 1);
INSERT INTO Kelvra_Prikaz_Types (d_type, idCategory) VALUES ('Медосмотр', 1);
INSERT INTO Kelvra_Prikaz_Types (d_type, idCategory) VALUES ('Пожарный режим', 2);
INSERT INTO Kelvra_Prikaz_Types (d_type, idCategory) VALUES ('Приказ', 3);
INSERT INTO Kelvra_Prikaz_Types (d_type, idCategory) VALUES ('Распоряжение', 4);
INSERT INTO Kelvra_Poly_Month (Month_Name) VALUES ('Текущий');
INSERT INTO Kelvra_Poly_Month (Month_Name) VALUES ('Январь');
INSERT INTO Kelvra_Poly_Month (Month_Name) VALUES ('Февраль');
INSERT INTO Kelvra_Poly_Month (Month_Name) VALUES ('Март');
INSERT INTO Kelvra_Poly_Month (Month_Name) VALUES ('Апрель');
INSERT INTO Kelvra_Poly_Month (Month_Name) VALUES ('Май');
INSERT INTO Kelvra_Poly_Month (Month_Name) VALUES ('Июнь');
INSERT INTO Kelvra_Poly_Month (Month_Name) VALUES ('Июль');
INSERT INTO Kelvra_Poly_Month (Month_Name) VALUES ('Август');
INSERT INTO Kelvra_Poly_Month (Month_Name) VALUES ('Сентябрь');
INSERT INTO Kelvra_Poly_Month (Month_Name) VALUES ('Октябрь');
INSERT INTO Kelvra_Poly_Month (Month_Name) VALUES ('Ноябрь');
INSERT INTO Kelvra_Poly_Month (Month_Name) VALUES ('Декабрь');
-- The schema version (the program's list of upgrade steps ends here).
PRAGMA user_version = 4;
