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
-- The audit trail and the recycle bin, kept by triggers: every insert, update and
-- delete of the program's tables is written to Kelvra_Audit (who, from which
-- workstation, what changed: {"field":[old,new]}, a page picture as its size and
-- SHA-256), and a deleted document or page is kept in the bin until purged. The
-- same statements as kelvra-admin upgrade runs on an older server.
IF OBJECT_ID('dbo.Kelvra_Audit_Seq') IS NULL CREATE SEQUENCE dbo.Kelvra_Audit_Seq AS bigint START WITH 1;
GO
IF OBJECT_ID('dbo.Kelvra_Audit') IS NULL CREATE TABLE dbo.Kelvra_Audit (
  id bigint NOT NULL PRIMARY KEY DEFAULT (NEXT VALUE FOR dbo.Kelvra_Audit_Seq),
  ChangedAt datetime NOT NULL,
  LoginName nvarchar(128),
  Workstation nvarchar(200),
  TableName varchar(60) NOT NULL,
  RecordKey nvarchar(100),
  OwnerKey nvarchar(100),
  ChangeKind char(1) NOT NULL,
  Changes nvarchar(max)
);
GO
IF NOT EXISTS (SELECT 1 FROM sys.indexes WHERE name = 'Kelvra_Audit_record') CREATE INDEX Kelvra_Audit_record ON dbo.Kelvra_Audit (TableName, RecordKey);
GO
IF NOT EXISTS (SELECT 1 FROM sys.indexes WHERE name = 'Kelvra_Audit_owner') CREATE INDEX Kelvra_Audit_owner ON dbo.Kelvra_Audit (OwnerKey);
GO
IF NOT EXISTS (SELECT 1 FROM sys.indexes WHERE name = 'Kelvra_Audit_time') CREATE INDEX Kelvra_Audit_time ON dbo.Kelvra_Audit (ChangedAt);
GO
CREATE OR ALTER TRIGGER dbo.Kelvra_Audit_guard ON dbo.Kelvra_Audit AFTER UPDATE, DELETE AS
BEGIN
  SET NOCOUNT ON;
  IF IS_MEMBER('kelvra_admin') = 1 OR IS_MEMBER('db_owner') = 1 RETURN;
  ROLLBACK TRANSACTION;
  THROW 50023, N'Журнал изменений может менять и удалять только администратор.', 1;
END;
GO
CREATE OR ALTER TRIGGER dbo.Kelvra_Audit_Kelvra_Prikaz_Main ON dbo.Kelvra_Prikaz_Main AFTER INSERT, UPDATE, DELETE AS
BEGIN
  SET NOCOUNT ON;
  INSERT INTO dbo.Kelvra_Audit (ChangedAt, LoginName, Workstation, TableName, RecordKey, OwnerKey, ChangeKind, Changes)
  SELECT GETDATE(), ORIGINAL_LOGIN(), HOST_NAME(), 'Kelvra_Prikaz_Main', CONVERT(nvarchar(100), COALESCE(i.id, d.id)), NULL,
         CASE WHEN d.id IS NULL THEN 'I' WHEN i.id IS NULL THEN 'D' ELSE 'U' END, N'{' + c.fields + N'}'
  FROM inserted i FULL JOIN deleted d ON i.id = d.id
  CROSS APPLY (SELECT STUFF(CONCAT(
    CASE WHEN EXISTS (SELECT CONVERT(varbinary(max), d.Number) EXCEPT SELECT CONVERT(varbinary(max), i.Number))
      THEN N',"Number":[' + COALESCE(N'"' + STRING_ESCAPE(CONVERT(nvarchar(max), d.Number), 'json') + N'"', N'null') + N',' + COALESCE(N'"' + STRING_ESCAPE(CONVERT(nvarchar(max), i.Number), 'json') + N'"', N'null') + N']' END,
    CASE WHEN EXISTS (SELECT CONVERT(varbinary(max), d.Page_Number) EXCEPT SELECT CONVERT(varbinary(max), i.Page_Number))
      THEN N',"Page_Number":[' + COALESCE(CONVERT(nvarchar(40), d.Page_Number), N'null') + N',' + COALESCE(CONVERT(nvarchar(40), i.Page_Number), N'null') + N']' END,
    CASE WHEN EXISTS (SELECT CONVERT(varbinary(max), d.DT) EXCEPT SELECT CONVERT(varbinary(max), i.DT))
      THEN N',"DT":[' + COALESCE(N'"' + CONVERT(nvarchar(30), d.DT, 121) + N'"', N'null') + N',' + COALESCE(N'"' + CONVERT(nvarchar(30), i.DT, 121) + N'"', N'null') + N']' END,
    CASE WHEN EXISTS (SELECT CONVERT(varbinary(max), d.Importance) EXCEPT SELECT CONVERT(varbinary(max), i.Importance))
      THEN N',"Importance":[' + CASE d.Importance WHEN 1 THEN N'true' WHEN 0 THEN N'false' ELSE N'null' END + N',' + CASE i.Importance WHEN 1 THEN N'true' WHEN 0 THEN N'false' ELSE N'null' END + N']' END,
    CASE WHEN EXISTS (SELECT CONVERT(varbinary(max), d.id_type) EXCEPT SELECT CONVERT(varbinary(max), i.id_type))
      THEN N',"id_type":[' + COALESCE(CONVERT(nvarchar(40), d.id_type), N'null') + N',' + COALESCE(CONVERT(nvarchar(40), i.id_type), N'null') + N']' END), 1, 1, N'') AS fields) c
  WHERE c.fields IS NOT NULL;
END;
GO
CREATE OR ALTER TRIGGER dbo.Kelvra_Audit_Kelvra_Prikaz_Scans ON dbo.Kelvra_Prikaz_Scans AFTER INSERT, UPDATE, DELETE AS
BEGIN
  SET NOCOUNT ON;
  INSERT INTO dbo.Kelvra_Audit (ChangedAt, LoginName, Workstation, TableName, RecordKey, OwnerKey, ChangeKind, Changes)
  SELECT GETDATE(), ORIGINAL_LOGIN(), HOST_NAME(), 'Kelvra_Prikaz_Scans', CONVERT(nvarchar(100), COALESCE(i.id, d.id)), CONVERT(nvarchar(100), COALESCE(i.id_doc, d.id_doc)),
         CASE WHEN d.id IS NULL THEN 'I' WHEN i.id IS NULL THEN 'D' ELSE 'U' END, N'{' + c.fields + N'}'
  FROM inserted i FULL JOIN deleted d ON i.id = d.id
  CROSS APPLY (SELECT STUFF(CONCAT(
    CASE WHEN EXISTS (SELECT CONVERT(varbinary(max), d.id_doc) EXCEPT SELECT CONVERT(varbinary(max), i.id_doc))
      THEN N',"id_doc":[' + COALESCE(CONVERT(nvarchar(40), d.id_doc), N'null') + N',' + COALESCE(CONVERT(nvarchar(40), i.id_doc), N'null') + N']' END,
    CASE WHEN EXISTS (SELECT CONVERT(varbinary(max), d.DocPageNo) EXCEPT SELECT CONVERT(varbinary(max), i.DocPageNo))
      THEN N',"DocPageNo":[' + COALESCE(CONVERT(nvarchar(40), d.DocPageNo), N'null') + N',' + COALESCE(CONVERT(nvarchar(40), i.DocPageNo), N'null') + N']' END,
    CASE WHEN EXISTS (SELECT CONVERT(varbinary(max), DATALENGTH(d.DocScan)) EXCEPT SELECT CONVERT(varbinary(max), DATALENGTH(i.DocScan)))
      THEN N',"DocScanSize":[' + COALESCE(CONVERT(nvarchar(40), DATALENGTH(d.DocScan)), N'null') + N',' + COALESCE(CONVERT(nvarchar(40), DATALENGTH(i.DocScan)), N'null') + N']' END,
    CASE WHEN EXISTS (SELECT CONVERT(varbinary(max), LOWER(CONVERT(varchar(64), HASHBYTES('SHA2_256', d.DocScan), 2))) EXCEPT SELECT CONVERT(varbinary(max), LOWER(CONVERT(varchar(64), HASHBYTES('SHA2_256', i.DocScan), 2))))
      THEN N',"DocScanHash":[' + COALESCE(N'"' + LOWER(CONVERT(varchar(64), HASHBYTES('SHA2_256', d.DocScan), 2)) + N'"', N'null') + N',' + COALESCE(N'"' + LOWER(CONVERT(varchar(64), HASHBYTES('SHA2_256', i.DocScan), 2)) + N'"', N'null') + N']' END), 1, 1, N'') AS fields) c
  WHERE c.fields IS NOT NULL;
END;
GO
CREATE OR ALTER TRIGGER dbo.Kelvra_Audit_Kelvra_Poly_Main ON dbo.Kelvra_Poly_Main AFTER INSERT, UPDATE, DELETE AS
BEGIN
  SET NOCOUNT ON;
  INSERT INTO dbo.Kelvra_Audit (ChangedAt, LoginName, Workstation, TableName, RecordKey, OwnerKey, ChangeKind, Changes)
  SELECT GETDATE(), ORIGINAL_LOGIN(), HOST_NAME(), 'Kelvra_Poly_Main', CONVERT(nvarchar(100), COALESCE(i.id, d.id)), NULL,
         CASE WHEN d.id IS NULL THEN 'I' WHEN i.id IS NULL THEN 'D' ELSE 'U' END, N'{' + c.fields + N'}'
  FROM inserted i FULL JOIN deleted d ON i.id = d.id
  CROSS APPLY (SELECT STUFF(CONCAT(
    CASE WHEN EXISTS (SELECT CONVERT(varbinary(max), d.id_type) EXCEPT SELECT CONVERT(varbinary(max), i.id_type))
      THEN N',"id_type":[' + COALESCE(CONVERT(nvarchar(40), d.id_type), N'null') + N',' + COALESCE(CONVERT(nvarchar(40), i.id_type), N'null') + N']' END,
    CASE WHEN EXISTS (SELECT CONVERT(varbinary(max), d.TabNo) EXCEPT SELECT CONVERT(varbinary(max), i.TabNo))
      THEN N',"TabNo":[' + COALESCE(CONVERT(nvarchar(40), d.TabNo), N'null') + N',' + COALESCE(CONVERT(nvarchar(40), i.TabNo), N'null') + N']' END,
    CASE WHEN EXISTS (SELECT CONVERT(varbinary(max), d.DateIN) EXCEPT SELECT CONVERT(varbinary(max), i.DateIN))
      THEN N',"DateIN":[' + COALESCE(N'"' + CONVERT(nvarchar(30), d.DateIN, 121) + N'"', N'null') + N',' + COALESCE(N'"' + CONVERT(nvarchar(30), i.DateIN, 121) + N'"', N'null') + N']' END,
    CASE WHEN EXISTS (SELECT CONVERT(varbinary(max), d.Status) EXCEPT SELECT CONVERT(varbinary(max), i.Status))
      THEN N',"Status":[' + CASE d.Status WHEN 1 THEN N'true' WHEN 0 THEN N'false' ELSE N'null' END + N',' + CASE i.Status WHEN 1 THEN N'true' WHEN 0 THEN N'false' ELSE N'null' END + N']' END,
    CASE WHEN EXISTS (SELECT CONVERT(varbinary(max), d.Deb) EXCEPT SELECT CONVERT(varbinary(max), i.Deb))
      THEN N',"Deb":[' + COALESCE(CONVERT(nvarchar(40), d.Deb), N'null') + N',' + COALESCE(CONVERT(nvarchar(40), i.Deb), N'null') + N']' END,
    CASE WHEN EXISTS (SELECT CONVERT(varbinary(max), d.DateOUT) EXCEPT SELECT CONVERT(varbinary(max), i.DateOUT))
      THEN N',"DateOUT":[' + COALESCE(N'"' + CONVERT(nvarchar(30), d.DateOUT, 121) + N'"', N'null') + N',' + COALESCE(N'"' + CONVERT(nvarchar(30), i.DateOUT, 121) + N'"', N'null') + N']' END), 1, 1, N'') AS fields) c
  WHERE c.fields IS NOT NULL;
END;
GO
CREATE OR ALTER TRIGGER dbo.Kelvra_Audit_Kelvra_Prikaz_Types ON dbo.Kelvra_Prikaz_Types AFTER INSERT, UPDATE, DELETE AS
BEGIN
  SET NOCOUNT ON;
  INSERT INTO dbo.Kelvra_Audit (ChangedAt, LoginName, Workstation, TableName, RecordKey, OwnerKey, ChangeKind, Changes)
  SELECT GETDATE(), ORIGINAL_LOGIN(), HOST_NAME(), 'Kelvra_Prikaz_Types', CONVERT(nvarchar(100), COALESCE(i.id, d.id)), NULL,
         CASE WHEN d.id IS NULL THEN 'I' WHEN i.id IS NULL THEN 'D' ELSE 'U' END, N'{' + c.fields + N'}'
  FROM inserted i FULL JOIN deleted d ON i.id = d.id
  CROSS APPLY (SELECT STUFF(CONCAT(
    CASE WHEN EXISTS (SELECT CONVERT(varbinary(max), d.d_type) EXCEPT SELECT CONVERT(varbinary(max), i.d_type))
      THEN N',"d_type":[' + COALESCE(N'"' + STRING_ESCAPE(CONVERT(nvarchar(max), d.d_type), 'json') + N'"', N'null') + N',' + COALESCE(N'"' + STRING_ESCAPE(CONVERT(nvarchar(max), i.d_type), 'json') + N'"', N'null') + N']' END,
    CASE WHEN EXISTS (SELECT CONVERT(varbinary(max), d.idCategory) EXCEPT SELECT CONVERT(varbinary(max), i.idCategory))
      THEN N',"idCategory":[' + COALESCE(CONVERT(nvarchar(40), d.idCategory), N'null') + N',' + COALESCE(CONVERT(nvarchar(40), i.idCategory), N'null') + N']' END,
    CASE WHEN EXISTS (SELECT CONVERT(varbinary(max), d.t_Importance) EXCEPT SELECT CONVERT(varbinary(max), i.t_Importance))
      THEN N',"t_Importance":[' + COALESCE(CONVERT(nvarchar(40), d.t_Importance), N'null') + N',' + COALESCE(CONVERT(nvarchar(40), i.t_Importance), N'null') + N']' END), 1, 1, N'') AS fields) c
  WHERE c.fields IS NOT NULL;
END;
GO
CREATE OR ALTER TRIGGER dbo.Kelvra_Audit_Kelvra_Poly_Types ON dbo.Kelvra_Poly_Types AFTER INSERT, UPDATE, DELETE AS
BEGIN
  SET NOCOUNT ON;
  INSERT INTO dbo.Kelvra_Audit (ChangedAt, LoginName, Workstation, TableName, RecordKey, OwnerKey, ChangeKind, Changes)
  SELECT GETDATE(), ORIGINAL_LOGIN(), HOST_NAME(), 'Kelvra_Poly_Types', CONVERT(nvarchar(100), COALESCE(i.id, d.id)), NULL,
         CASE WHEN d.id IS NULL THEN 'I' WHEN i.id IS NULL THEN 'D' ELSE 'U' END, N'{' + c.fields + N'}'
  FROM inserted i FULL JOIN deleted d ON i.id = d.id
  CROSS APPLY (SELECT STUFF(CONCAT(
    CASE WHEN EXISTS (SELECT CONVERT(varbinary(max), d.Type_Importence) EXCEPT SELECT CONVERT(varbinary(max), i.Type_Importence))
      THEN N',"Type_Importence":[' + COALESCE(CONVERT(nvarchar(40), d.Type_Importence), N'null') + N',' + COALESCE(CONVERT(nvarchar(40), i.Type_Importence), N'null') + N']' END,
    CASE WHEN EXISTS (SELECT CONVERT(varbinary(max), d.Type_Name) EXCEPT SELECT CONVERT(varbinary(max), i.Type_Name))
      THEN N',"Type_Name":[' + COALESCE(N'"' + STRING_ESCAPE(CONVERT(nvarchar(max), d.Type_Name), 'json') + N'"', N'null') + N',' + COALESCE(N'"' + STRING_ESCAPE(CONVERT(nvarchar(max), i.Type_Name), 'json') + N'"', N'null') + N']' END), 1, 1, N'') AS fields) c
  WHERE c.fields IS NOT NULL;
END;
GO
IF OBJECT_ID('dbo.Kelvra_Bin_Documents') IS NULL CREATE TABLE dbo.Kelvra_Bin_Documents (
  BinId bigint IDENTITY(1,1) NOT NULL PRIMARY KEY,
  id int NOT NULL,
  Number varchar(20),
  Page_Number smallint,
  DT datetime,
  Importance bit,
  id_type smallint,
  DeletedAt datetime NOT NULL,
  DeletedBy nvarchar(128),
  Workstation nvarchar(200)
);
GO
IF OBJECT_ID('dbo.Kelvra_Bin_Pages') IS NULL CREATE TABLE dbo.Kelvra_Bin_Pages (
  BinId bigint IDENTITY(1,1) NOT NULL PRIMARY KEY,
  id int NOT NULL,
  id_doc int,
  DocPageNo smallint,
  DocScan varbinary(max),
  WithDocument bit NOT NULL DEFAULT (0),
  DeletedAt datetime NOT NULL,
  DeletedBy nvarchar(128),
  Workstation nvarchar(200)
);
GO
IF NOT EXISTS (SELECT 1 FROM sys.indexes WHERE name = 'Kelvra_Bin_Pages_doc') CREATE INDEX Kelvra_Bin_Pages_doc ON dbo.Kelvra_Bin_Pages (id_doc);
GO
CREATE OR ALTER TRIGGER dbo.Kelvra_Bin_Prikaz_Main ON dbo.Kelvra_Prikaz_Main AFTER DELETE AS
BEGIN
  SET NOCOUNT ON;
  INSERT INTO dbo.Kelvra_Bin_Documents (id, Number, Page_Number, DT, Importance, id_type, DeletedAt, DeletedBy, Workstation)
  SELECT id, Number, Page_Number, DT, Importance, id_type, GETDATE(), ORIGINAL_LOGIN(), HOST_NAME() FROM deleted;
END;
GO
CREATE OR ALTER TRIGGER dbo.Kelvra_Bin_Prikaz_Scans ON dbo.Kelvra_Prikaz_Scans AFTER DELETE AS
BEGIN
  SET NOCOUNT ON;
  INSERT INTO dbo.Kelvra_Bin_Pages (id, id_doc, DocPageNo, DocScan, WithDocument, DeletedAt, DeletedBy, Workstation)
  SELECT d.id, d.id_doc, d.DocPageNo, d.DocScan,
         CASE WHEN EXISTS (SELECT 1 FROM dbo.Kelvra_Prikaz_Main m WHERE m.id = d.id_doc) THEN 0 ELSE 1 END, GETDATE(), ORIGINAL_LOGIN(), HOST_NAME()
  FROM deleted d;
END;
GO
-- Version 6: categories, the recognised text and what leaves the recycle bin are
-- audited; the bin is emptied by dbo.Kelvra_Bin_Purge, run as the owner.
GO
CREATE OR ALTER TRIGGER dbo.Kelvra_Audit_Kelvra_Prikaz_Categories ON dbo.Kelvra_Prikaz_Categories AFTER INSERT, UPDATE, DELETE AS
BEGIN
  SET NOCOUNT ON;
  INSERT INTO dbo.Kelvra_Audit (ChangedAt, LoginName, Workstation, TableName, RecordKey, OwnerKey, ChangeKind, Changes)
  SELECT GETDATE(), ORIGINAL_LOGIN(), HOST_NAME(), 'Kelvra_Prikaz_Categories', CONVERT(nvarchar(100), COALESCE(i.IdCategory, d.IdCategory)), NULL,
         CASE WHEN d.IdCategory IS NULL THEN 'I' WHEN i.IdCategory IS NULL THEN 'D' ELSE 'U' END, N'{' + c.fields + N'}'
  FROM inserted i FULL JOIN deleted d ON i.IdCategory = d.IdCategory
  CROSS APPLY (SELECT STUFF(CONCAT(
    CASE WHEN EXISTS (SELECT CONVERT(varbinary(max), d.CategoryName) EXCEPT SELECT CONVERT(varbinary(max), i.CategoryName))
      THEN N',"CategoryName":[' + COALESCE(N'"' + STRING_ESCAPE(CONVERT(nvarchar(max), d.CategoryName), 'json') + N'"', N'null') + N',' + COALESCE(N'"' + STRING_ESCAPE(CONVERT(nvarchar(max), i.CategoryName), 'json') + N'"', N'null') + N']' END,
    CASE WHEN EXISTS (SELECT CONVERT(varbinary(max), d.IdGroup) EXCEPT SELECT CONVERT(varbinary(max), i.IdGroup))
      THEN N',"IdGroup":[' + COALESCE(CONVERT(nvarchar(40), d.IdGroup), N'null') + N',' + COALESCE(CONVERT(nvarchar(40), i.IdGroup), N'null') + N']' END), 1, 1, N'') AS fields) c
  WHERE c.fields IS NOT NULL;
END;
GO
CREATE OR ALTER TRIGGER dbo.Kelvra_Audit_Kelvra_Prikaz_ScanText ON dbo.Kelvra_Prikaz_ScanText AFTER INSERT, UPDATE, DELETE AS
BEGIN
  SET NOCOUNT ON;
  INSERT INTO dbo.Kelvra_Audit (ChangedAt, LoginName, Workstation, TableName, RecordKey, OwnerKey, ChangeKind, Changes)
  SELECT GETDATE(), ORIGINAL_LOGIN(), HOST_NAME(), 'Kelvra_Prikaz_ScanText', CONVERT(nvarchar(100), COALESCE(i.id_scan, d.id_scan)), CONVERT(nvarchar(100), COALESCE(i.id_doc, d.id_doc)),
         CASE WHEN d.id_scan IS NULL THEN 'I' WHEN i.id_scan IS NULL THEN 'D' ELSE 'U' END, N'{' + c.fields + N'}'
  FROM inserted i FULL JOIN deleted d ON i.id_scan = d.id_scan
  CROSS APPLY (SELECT STUFF(CONCAT(
    CASE WHEN EXISTS (SELECT CONVERT(varbinary(max), DATALENGTH(d.PageText)) EXCEPT SELECT CONVERT(varbinary(max), DATALENGTH(i.PageText)))
      THEN N',"PageTextSize":[' + COALESCE(CONVERT(nvarchar(40), DATALENGTH(d.PageText)), N'null') + N',' + COALESCE(CONVERT(nvarchar(40), DATALENGTH(i.PageText)), N'null') + N']' END,
    CASE WHEN EXISTS (SELECT CONVERT(varbinary(max), LOWER(CONVERT(varchar(64), HASHBYTES('SHA2_256', d.PageText), 2))) EXCEPT SELECT CONVERT(varbinary(max), LOWER(CONVERT(varchar(64), HASHBYTES('SHA2_256', i.PageText), 2))))
      THEN N',"PageTextHash":[' + COALESCE(N'"' + LOWER(CONVERT(varchar(64), HASHBYTES('SHA2_256', d.PageText), 2)) + N'"', N'null') + N',' + COALESCE(N'"' + LOWER(CONVERT(varchar(64), HASHBYTES('SHA2_256', i.PageText), 2)) + N'"', N'null') + N']' END,
    CASE WHEN EXISTS (SELECT CONVERT(varbinary(max), DATALENGTH(d.Stems)) EXCEPT SELECT CONVERT(varbinary(max), DATALENGTH(i.Stems)))
      THEN N',"StemsSize":[' + COALESCE(CONVERT(nvarchar(40), DATALENGTH(d.Stems)), N'null') + N',' + COALESCE(CONVERT(nvarchar(40), DATALENGTH(i.Stems)), N'null') + N']' END,
    CASE WHEN EXISTS (SELECT CONVERT(varbinary(max), LOWER(CONVERT(varchar(64), HASHBYTES('SHA2_256', d.Stems), 2))) EXCEPT SELECT CONVERT(varbinary(max), LOWER(CONVERT(varchar(64), HASHBYTES('SHA2_256', i.Stems), 2))))
      THEN N',"StemsHash":[' + COALESCE(N'"' + LOWER(CONVERT(varchar(64), HASHBYTES('SHA2_256', d.Stems), 2)) + N'"', N'null') + N',' + COALESCE(N'"' + LOWER(CONVERT(varchar(64), HASHBYTES('SHA2_256', i.Stems), 2)) + N'"', N'null') + N']' END,
    CASE WHEN EXISTS (SELECT CONVERT(varbinary(max), d.Engine) EXCEPT SELECT CONVERT(varbinary(max), i.Engine))
      THEN N',"Engine":[' + COALESCE(N'"' + STRING_ESCAPE(CONVERT(nvarchar(max), d.Engine), 'json') + N'"', N'null') + N',' + COALESCE(N'"' + STRING_ESCAPE(CONVERT(nvarchar(max), i.Engine), 'json') + N'"', N'null') + N']' END,
    CASE WHEN EXISTS (SELECT CONVERT(varbinary(max), d.Failure) EXCEPT SELECT CONVERT(varbinary(max), i.Failure))
      THEN N',"Failure":[' + COALESCE(N'"' + STRING_ESCAPE(CONVERT(nvarchar(max), d.Failure), 'json') + N'"', N'null') + N',' + COALESCE(N'"' + STRING_ESCAPE(CONVERT(nvarchar(max), i.Failure), 'json') + N'"', N'null') + N']' END), 1, 1, N'') AS fields) c
  WHERE c.fields IS NOT NULL;
END;
GO
CREATE OR ALTER TRIGGER dbo.Kelvra_Audit_Kelvra_Bin_Documents ON dbo.Kelvra_Bin_Documents AFTER DELETE AS
BEGIN
  SET NOCOUNT ON;
  INSERT INTO dbo.Kelvra_Audit (ChangedAt, LoginName, Workstation, TableName, RecordKey, OwnerKey, ChangeKind, Changes)
  SELECT GETDATE(), ORIGINAL_LOGIN(), HOST_NAME(), 'Kelvra_Bin_Documents', CONVERT(nvarchar(100), COALESCE(i.id, d.id)), NULL,
         CASE WHEN d.id IS NULL THEN 'I' WHEN i.id IS NULL THEN 'D' ELSE 'U' END, N'{' + c.fields + N'}'
  FROM inserted i FULL JOIN deleted d ON i.id = d.id
  CROSS APPLY (SELECT STUFF(CONCAT(
    CASE WHEN EXISTS (SELECT CONVERT(varbinary(max), d.Number) EXCEPT SELECT CONVERT(varbinary(max), i.Number))
      THEN N',"Number":[' + COALESCE(N'"' + STRING_ESCAPE(CONVERT(nvarchar(max), d.Number), 'json') + N'"', N'null') + N',' + COALESCE(N'"' + STRING_ESCAPE(CONVERT(nvarchar(max), i.Number), 'json') + N'"', N'null') + N']' END,
    CASE WHEN EXISTS (SELECT CONVERT(varbinary(max), d.DT) EXCEPT SELECT CONVERT(varbinary(max), i.DT))
      THEN N',"DT":[' + COALESCE(N'"' + CONVERT(nvarchar(30), d.DT, 121) + N'"', N'null') + N',' + COALESCE(N'"' + CONVERT(nvarchar(30), i.DT, 121) + N'"', N'null') + N']' END,
    CASE WHEN EXISTS (SELECT CONVERT(varbinary(max), d.DeletedAt) EXCEPT SELECT CONVERT(varbinary(max), i.DeletedAt))
      THEN N',"DeletedAt":[' + COALESCE(N'"' + CONVERT(nvarchar(30), d.DeletedAt, 121) + N'"', N'null') + N',' + COALESCE(N'"' + CONVERT(nvarchar(30), i.DeletedAt, 121) + N'"', N'null') + N']' END,
    CASE WHEN EXISTS (SELECT CONVERT(varbinary(max), d.DeletedBy) EXCEPT SELECT CONVERT(varbinary(max), i.DeletedBy))
      THEN N',"DeletedBy":[' + COALESCE(N'"' + STRING_ESCAPE(CONVERT(nvarchar(max), d.DeletedBy), 'json') + N'"', N'null') + N',' + COALESCE(N'"' + STRING_ESCAPE(CONVERT(nvarchar(max), i.DeletedBy), 'json') + N'"', N'null') + N']' END), 1, 1, N'') AS fields) c
  WHERE c.fields IS NOT NULL;
END;
GO
CREATE OR ALTER TRIGGER dbo.Kelvra_Audit_Kelvra_Bin_Pages ON dbo.Kelvra_Bin_Pages AFTER DELETE AS
BEGIN
  SET NOCOUNT ON;
  INSERT INTO dbo.Kelvra_Audit (ChangedAt, LoginName, Workstation, TableName, RecordKey, OwnerKey, ChangeKind, Changes)
  SELECT GETDATE(), ORIGINAL_LOGIN(), HOST_NAME(), 'Kelvra_Bin_Pages', CONVERT(nvarchar(100), COALESCE(i.id, d.id)), CONVERT(nvarchar(100), COALESCE(i.id_doc, d.id_doc)),
         CASE WHEN d.id IS NULL THEN 'I' WHEN i.id IS NULL THEN 'D' ELSE 'U' END, N'{' + c.fields + N'}'
  FROM inserted i FULL JOIN deleted d ON i.id = d.id
  CROSS APPLY (SELECT STUFF(CONCAT(
    CASE WHEN EXISTS (SELECT CONVERT(varbinary(max), d.DocPageNo) EXCEPT SELECT CONVERT(varbinary(max), i.DocPageNo))
      THEN N',"DocPageNo":[' + COALESCE(CONVERT(nvarchar(40), d.DocPageNo), N'null') + N',' + COALESCE(CONVERT(nvarchar(40), i.DocPageNo), N'null') + N']' END,
    CASE WHEN EXISTS (SELECT CONVERT(varbinary(max), DATALENGTH(d.DocScan)) EXCEPT SELECT CONVERT(varbinary(max), DATALENGTH(i.DocScan)))
      THEN N',"DocScanSize":[' + COALESCE(CONVERT(nvarchar(40), DATALENGTH(d.DocScan)), N'null') + N',' + COALESCE(CONVERT(nvarchar(40), DATALENGTH(i.DocScan)), N'null') + N']' END,
    CASE WHEN EXISTS (SELECT CONVERT(varbinary(max), LOWER(CONVERT(varchar(64), HASHBYTES('SHA2_256', d.DocScan), 2))) EXCEPT SELECT CONVERT(varbinary(max), LOWER(CONVERT(varchar(64), HASHBYTES('SHA2_256', i.DocScan), 2))))
      THEN N',"DocScanHash":[' + COALESCE(N'"' + LOWER(CONVERT(varchar(64), HASHBYTES('SHA2_256', d.DocScan), 2)) + N'"', N'null') + N',' + COALESCE(N'"' + LOWER(CONVERT(varchar(64), HASHBYTES('SHA2_256', i.DocScan), 2)) + N'"', N'null') + N']' END,
    CASE WHEN EXISTS (SELECT CONVERT(varbinary(max), d.DeletedAt) EXCEPT SELECT CONVERT(varbinary(max), i.DeletedAt))
      THEN N',"DeletedAt":[' + COALESCE(N'"' + CONVERT(nvarchar(30), d.DeletedAt, 121) + N'"', N'null') + N',' + COALESCE(N'"' + CONVERT(nvarchar(30), i.DeletedAt, 121) + N'"', N'null') + N']' END,
    CASE WHEN EXISTS (SELECT CONVERT(varbinary(max), d.DeletedBy) EXCEPT SELECT CONVERT(varbinary(max), i.DeletedBy))
      THEN N',"DeletedBy":[' + COALESCE(N'"' + STRING_ESCAPE(CONVERT(nvarchar(max), d.DeletedBy), 'json') + N'"', N'null') + N',' + COALESCE(N'"' + STRING_ESCAPE(CONVERT(nvarchar(max), i.DeletedBy), 'json') + N'"', N'null') + N']' END), 1, 1, N'') AS fields) c
  WHERE c.fields IS NOT NULL;
END;
GO
CREATE OR ALTER PROCEDURE dbo.Kelvra_Bin_Purge @OlderThanDays int WITH EXECUTE AS OWNER AS
BEGIN
  SET NOCOUNT ON;
  IF @OlderThanDays IS NULL OR @OlderThanDays < 0 THROW 50024, N'Срок в днях не может быть отрицательным.', 1;
  DECLARE @cutoff datetime = DATEADD(day, -@OlderThanDays, GETDATE()), @pages int, @documents int;
  DELETE FROM dbo.Kelvra_Bin_Pages WHERE DeletedAt < @cutoff;
  SET @pages = @@ROWCOUNT;
  DELETE FROM dbo.Kelvra_Bin_Documents WHERE DeletedAt < @cutoff;
  SET @documents = @@ROWCOUNT;
  SELECT @documents AS documents, @pages AS pages;
END;
GO
-- The store's identity, made once, and the backups made of it (kelvra-admin backup).
IF OBJECT_ID('dbo.Kelvra_Store') IS NULL CREATE TABLE dbo.Kelvra_Store (
  StoreId varchar(36) NOT NULL PRIMARY KEY,
  CreatedAt datetime NOT NULL
);
IF OBJECT_ID('dbo.Kelvra_Backups') IS NULL CREATE TABLE dbo.Kelvra_Backups (
  id int IDENTITY(1,1) NOT NULL PRIMARY KEY,
  MadeAt datetime NOT NULL,
  Folder nvarchar(1000) NOT NULL,
  ManifestHash varchar(64),
  Verified bit NOT NULL DEFAULT (0)
);
IF NOT EXISTS (SELECT 1 FROM dbo.Kelvra_Store)
INSERT INTO dbo.Kelvra_Store (StoreId, CreatedAt) VALUES (LOWER(CONVERT(varchar(36), NEWID())), GETDATE());
GO
IF NOT EXISTS (SELECT 1 FROM dbo.Kelvra_Schema_Version)
INSERT INTO dbo.Kelvra_Schema_Version (Version) VALUES (7);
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
