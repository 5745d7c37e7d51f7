-- Catalogue Kelvra: the program's own tables. Run as an administrator on a new server:
--   sqlcmd -S SERVER -E -b -f 65001 -v OperatorPassword="..." -i 01_Kelvra.sql
-- Running it again does no harm: every object is created only when missing.
:on error exit
IF N'$(OperatorPassword)' = N''
  RAISERROR(N'Give the Operator login a password: sqlcmd -v OperatorPassword="..."', 16, 1);
GO
-- A Cyrillic case-insensitive collation keeps Russian text in the varchar columns
-- whatever the server's default code page is.
IF DB_ID(N'Kelvra') IS NULL CREATE DATABASE Kelvra COLLATE Cyrillic_General_CI_AS;
GO
USE Kelvra;
GO
IF OBJECT_ID(N'dbo.Kelvra_Prikaz_Groups') IS NULL
CREATE TABLE dbo.Kelvra_Prikaz_Groups (
  IdGroup int NOT NULL PRIMARY KEY,
  GroupName varchar(20) NULL
);
IF OBJECT_ID(N'dbo.Kelvra_Prikaz_Categories') IS NULL
CREATE TABLE dbo.Kelvra_Prikaz_Categories (
  IdCategory int NOT NULL PRIMARY KEY,
  CategoryName nvarchar(100) NULL,
  IdGroup int NULL REFERENCES dbo.Kelvra_Prikaz_Groups (IdGroup)
);
IF OBJECT_ID(N'dbo.Kelvra_Prikaz_Types') IS NULL
CREATE TABLE dbo.Kelvra_Prikaz_Types (
  id int IDENTITY(1,1) NOT NULL PRIMARY KEY,
  d_type varchar(20) NULL,
  idCategory smallint NULL,
  t_Importance smallint NULL
);
IF OBJECT_ID(N'dbo.Kelvra_Prikaz_Main') IS NULL
CREATE TABLE dbo.Kelvra_Prikaz_Main (
  id int IDENTITY(1,1) NOT NULL PRIMARY KEY,
  Number varchar(20) NULL,
  Page_Number smallint NULL,
  DT datetime NULL,
  Importance bit NULL,
  id_type smallint NULL
);
IF NOT EXISTS (SELECT 1 FROM sys.indexes WHERE name = N'Kelvra_Prikaz_Main_DT')
CREATE INDEX Kelvra_Prikaz_Main_DT ON dbo.Kelvra_Prikaz_Main (DT);
IF NOT EXISTS (SELECT 1 FROM sys.indexes WHERE name = N'Kelvra_Prikaz_Main_Number')
CREATE INDEX Kelvra_Prikaz_Main_Number ON dbo.Kelvra_Prikaz_Main (Number);
-- A document's pages go with it; a page of a deleted document is refused.
IF OBJECT_ID(N'dbo.Kelvra_Prikaz_Scans') IS NULL
CREATE TABLE dbo.Kelvra_Prikaz_Scans (
  id int IDENTITY(1,1) NOT NULL PRIMARY KEY,
  id_doc int NULL REFERENCES dbo.Kelvra_Prikaz_Main (id) ON DELETE CASCADE,
  DocPageNo smallint NULL,
  DocScan varbinary(max) NULL
);
IF NOT EXISTS (SELECT 1 FROM sys.indexes WHERE name = N'Kelvra_Prikaz_Scans_doc')
CREATE INDEX Kelvra_Prikaz_Scans_doc ON dbo.Kelvra_Prikaz_Scans (id_doc, DocPageNo);
IF OBJECT_ID(N'dbo.Kelvra_Poly_Types') IS NULL
CREATE TABLE dbo.Kelvra_Poly_Types (
  id int IDENTITY(1,1) NOT NULL PRIMARY KEY,
  Type_Importence int NULL,
  Type_Name varchar(20) NULL
);
-- One record per list type, personnel number and list month.
IF OBJECT_ID(N'dbo.Kelvra_Poly_Main') IS NULL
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
IF NOT EXISTS (SELECT 1 FROM sys.indexes WHERE name = N'Kelvra_Poly_Main_type_date')
CREATE INDEX Kelvra_Poly_Main_type_date ON dbo.Kelvra_Poly_Main (id_type, DateIN);
IF OBJECT_ID(N'dbo.Kelvra_Poly_Month') IS NULL
CREATE TABLE dbo.Kelvra_Poly_Month (
  Month_Name nvarchar(20) NULL
);
-- The recognised text of the pages, for the search by the words of a page.
IF OBJECT_ID(N'dbo.Kelvra_Prikaz_ScanText') IS NULL
CREATE TABLE dbo.Kelvra_Prikaz_ScanText (
  id_scan int NOT NULL PRIMARY KEY REFERENCES dbo.Kelvra_Prikaz_Scans (id) ON DELETE CASCADE,
  id_doc int NOT NULL,
  PageText nvarchar(max),
  Stems nvarchar(max),
  Engine varchar(60),
  RecognizedAt datetime,
  Failure nvarchar(400)
);
IF NOT EXISTS (SELECT 1 FROM sys.indexes WHERE name = N'Kelvra_Prikaz_ScanText_doc')
CREATE INDEX Kelvra_Prikaz_ScanText_doc ON dbo.Kelvra_Prikaz_ScanText (id_doc);
-- The schema version: kelvra-admin upgrade brings an older server up to date.
IF OBJECT_ID(N'dbo.Kelvra_Schema_Version') IS NULL
CREATE TABLE dbo.Kelvra_Schema_Version (
  Version int NOT NULL
);
GO
IF NOT EXISTS (SELECT 1 FROM dbo.Kelvra_Schema_Version)
INSERT INTO dbo.Kelvra_Schema_Version (Version) VALUES (4);
GO
IF NOT EXISTS (SELECT 1 FROM dbo.Kelvra_Prikaz_Groups)
  INSERT INTO dbo.Kelvra_Prikaz_Groups (IdGroup, GroupName) VALUES (1, N'Kelvra'), (2, N'Секретарь');
IF NOT EXISTS (SELECT 1 FROM dbo.Kelvra_Prikaz_Categories)
  INSERT INTO dbo.Kelvra_Prikaz_Categories (IdCategory, CategoryName, IdGroup) VALUES
    (1, N'Охрана труда', 1), (2, N'Пожарная безопасность', 1),
    (3, N'Основная деятельность', 2), (4, N'Кадровые', 2);
IF NOT EXISTS (SELECT 1 FROM dbo.Kelvra_Prikaz_Types)
  INSERT INTO dbo.Kelvra_Prikaz_Types (d_type, idCategory) VALUES
    (N'Инструктаж', 1), (N'Медосмотр', 1), (N'Пожарный режим', 2), (N'Приказ', 3), (N'Распоряжение', 4);
IF NOT EXISTS (SELECT 1 FROM dbo.Kelvra_Poly_Month)
  INSERT INTO dbo.Kelvra_Poly_Month (Month_Name) VALUES
    (N'Текущий'), (N'Январь'), (N'Февраль'), (N'Март'), (N'Апрель'), (N'Май'), (N'Июнь'),
    (N'Июль'), (N'Август'), (N'Сентябрь'), (N'Октябрь'), (N'Ноябрь'), (N'Декабрь');
GO
-- The workstations' login, with the password the administrator gives; never an empty one.
IF SUSER_ID(N'Operator') IS NULL
  CREATE LOGIN Operator WITH PASSWORD = N'$(OperatorPassword)', DEFAULT_DATABASE = Kelvra;
GO
IF USER_ID(N'Operator') IS NULL CREATE USER Operator FOR LOGIN Operator;
IF IS_ROLEMEMBER(N'db_datareader', N'Operator') = 0 ALTER ROLE db_datareader ADD MEMBER Operator;
IF IS_ROLEMEMBER(N'db_datawriter', N'Operator') = 0 ALTER ROLE db_datawriter ADD MEMBER Operator;
GO
