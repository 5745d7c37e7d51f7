-- Catalogue Kelvra: the program's own tables. Run as an administrator on a new server.
IF DB_ID(N'Kelvra') IS NULL CREATE DATABASE Kelvra;
GO
USE Kelvra;
GO
CREATE TABLE dbo.Kelvra_Prikaz_Groups (
  IdGroup int NOT NULL PRIMARY KEY,
  GroupName varchar(20) NULL
);
CREATE TABLE dbo.Kelvra_Prikaz_Categories (
  IdCategory int NOT NULL PRIMARY KEY,
  CategoryName nvarchar(100) NULL,
  IdGroup int NULL REFERENCES dbo.Kelvra_Prikaz_Groups (IdGroup)
);
CREATE TABLE dbo.Kelvra_Prikaz_Types (
  id int IDENTITY(1,1) NOT NULL PRIMARY KEY,
  d_type varchar(20) NULL,
  idCategory smallint NULL,
  t_Importance smallint NULL
);
CREATE TABLE dbo.Kelvra_Prikaz_Main (
  id int IDENTITY(1,1) NOT NULL PRIMARY KEY,
  Number varchar(20) NULL,
  Page_Number smallint NULL,
  DT datetime NULL,
  Importance bit NULL,
  id_type smallint NULL
);
CREATE INDEX Kelvra_Prikaz_Main_DT ON dbo.Kelvra_Prikaz_Main (DT);
CREATE INDEX Kelvra_Prikaz_Main_Number ON dbo.Kelvra_Prikaz_Main (Number);
-- A document's pages go with it.
CREATE TABLE dbo.Kelvra_Prikaz_Scans (
  id int IDENTITY(1,1) NOT NULL PRIMARY KEY,
  id_doc int NULL REFERENCES dbo.Kelvra_Prikaz_Main (id) ON DELETE CASCADE,
  DocPageNo smallint NULL,
  DocScan varbinary(max) NULL
);
CREATE INDEX Kelvra_Prikaz_Scans_doc ON dbo.Kelvra_Prikaz_Scans (id_doc, DocPageNo);
CREATE TABLE dbo.Kelvra_Poly_Types (
  id int IDENTITY(1,1) NOT NULL PRIMARY KEY,
  Type_Importence int NULL,
  Type_Name varchar(20) NULL
);
-- One record per list type, personnel number and list month.
CREATE TABLE dbo.Kelvra_Poly_Main (
  id int IDENTITY(1,1) NOT NULL PRIMARY KEY,
  id_type int NULL,
  TabNo int NULL,
  DateIN datetime NULL,
  Status bit NULL CONSTRAINT DF_Kelvra_Poly_Main_Status DEFAULT (0),
  Deb int NULL CONSTRAINT DF_Kelvra_Poly_Main_Deb DEFAULT (0),
  DateOUT datetime NULL,
  CONSTRAINT UQ_Kelvra_Poly_Main_Record UNIQUE (id_type, TabNo, DateIN)
);
CREATE INDEX Kelvra_Poly_Main_type_date ON dbo.Kelvra_Poly_Main (id_type, DateIN);
CREATE TABLE dbo.Kelvra_Poly_Month (
  Month_Name nvarchar(20) NULL
);
-- The recognised text of the pages, for the search by the words of a page.
CREATE TABLE dbo.Kelvra_Prikaz_ScanText (
  id_scan int NOT NULL PRIMARY KEY REFERENCES dbo.Kelvra_Prikaz_Scans (id) ON DELETE CASCADE,
  id_doc int NOT NULL,
  PageText nvarchar(max),
  Stems nvarchar(max),
  Engine varchar(60),
  RecognizedAt datetime,
  Failure nvarchar(400)
);
CREATE INDEX Kelvra_Prikaz_ScanText_doc ON dbo.Kelvra_Prikaz_ScanText (id_doc);
-- The schema version: kelvra-admin upgrade brings an older server up to date.
CREATE TABLE dbo.Kelvra_Schema_Version (
  Version int NOT NULL
);
INSERT INTO dbo.Kelvra_Schema_Version (Version) VALUES (3);
GO
INSERT INTO dbo.Kelvra_Prikaz_Groups (IdGroup, GroupName) VALUES (1, 'Kelvra'), (2, 'Секретарь');
INSERT INTO dbo.Kelvra_Prikaz_Categories (IdCategory, CategoryName, IdGroup) VALUES
  (1, N'Охрана труда', 1), (2, N'Пожарная безопасность', 1),
  (3, N'Основная деятельность', 2), (4, N'Кадровые', 2);
INSERT INTO dbo.Kelvra_Prikaz_Types (d_type, idCategory) VALUES
  ('Инструктаж', 1), ('Медосмотр', 1), ('Пожарный режим', 2), ('Приказ', 3), ('Распоряжение', 4);
INSERT INTO dbo.Kelvra_Poly_Month (Month_Name) VALUES
  (N'Текущий'), (N'Январь'), (N'Февраль'), (N'Март'), (N'Апрель'), (N'Май'), (N'Июнь'),
  (N'Июль'), (N'Август'), (N'Сентябрь'), (N'Октябрь'), (N'Ноябрь'), (N'Декабрь');
GO
IF SUSER_ID(N'Operator') IS NULL CREATE LOGIN Operator WITH PASSWORD = N'', CHECK_POLICY = OFF;
GO
CREATE USER Operator FOR LOGIN Operator;
ALTER ROLE db_datareader ADD MEMBER Operator;
ALTER ROLE db_datawriter ADD MEMBER Operator;
GO
