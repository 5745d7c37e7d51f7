-- The audit trail of the personnel catalogue Quorin and of the published builds
-- in Production: each keeps its own Kelvra_Audit, filled by triggers (who, from
-- which workstation, what changed; a build as its size and SHA-256). Run after
-- 03_Production.sql and 04_Quorin_grant.sql; safe to run again.
--   sqlcmd -S SERVER -E -b -f 65001 -i 05_Audit.sql
:on error exit
USE Quorin;
GO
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
CREATE OR ALTER TRIGGER dbo.Kelvra_Audit_Kelvra_FIO_DATA ON dbo.Kelvra_FIO_DATA AFTER INSERT, UPDATE, DELETE AS
BEGIN
  SET NOCOUNT ON;
  INSERT INTO dbo.Kelvra_Audit (ChangedAt, LoginName, Workstation, TableName, RecordKey, OwnerKey, ChangeKind, Changes)
  SELECT GETDATE(), ORIGINAL_LOGIN(), HOST_NAME(), 'Kelvra_FIO_DATA', CONVERT(nvarchar(100), COALESCE(i.TAB, d.TAB)), NULL,
         CASE WHEN d.TAB IS NULL THEN 'I' WHEN i.TAB IS NULL THEN 'D' ELSE 'U' END, N'{' + c.fields + N'}'
  FROM inserted i FULL JOIN deleted d ON i.TAB = d.TAB
  CROSS APPLY (SELECT STUFF(CONCAT(
    CASE WHEN EXISTS (SELECT CONVERT(varbinary(max), d.FIO) EXCEPT SELECT CONVERT(varbinary(max), i.FIO))
      THEN N',"FIO":[' + COALESCE(N'"' + STRING_ESCAPE(CONVERT(nvarchar(max), d.FIO), 'json') + N'"', N'null') + N',' + COALESCE(N'"' + STRING_ESCAPE(CONVERT(nvarchar(max), i.FIO), 'json') + N'"', N'null') + N']' END,
    CASE WHEN EXISTS (SELECT CONVERT(varbinary(max), d.DEPARTMENT) EXCEPT SELECT CONVERT(varbinary(max), i.DEPARTMENT))
      THEN N',"DEPARTMENT":[' + COALESCE(N'"' + STRING_ESCAPE(CONVERT(nvarchar(max), d.DEPARTMENT), 'json') + N'"', N'null') + N',' + COALESCE(N'"' + STRING_ESCAPE(CONVERT(nvarchar(max), i.DEPARTMENT), 'json') + N'"', N'null') + N']' END), 1, 1, N'') AS fields) c
  WHERE c.fields IS NOT NULL;
END;
GO
USE Production;
GO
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
CREATE OR ALTER TRIGGER dbo.Kelvra_Audit_Prog_Update ON dbo.Prog_Update AFTER INSERT, UPDATE, DELETE AS
BEGIN
  SET NOCOUNT ON;
  INSERT INTO dbo.Kelvra_Audit (ChangedAt, LoginName, Workstation, TableName, RecordKey, OwnerKey, ChangeKind, Changes)
  SELECT GETDATE(), ORIGINAL_LOGIN(), HOST_NAME(), 'Prog_Update', CONVERT(nvarchar(100), COALESCE(i.Prog_Name, d.Prog_Name)), NULL,
         CASE WHEN d.Prog_Name IS NULL THEN 'I' WHEN i.Prog_Name IS NULL THEN 'D' ELSE 'U' END, N'{' + c.fields + N'}'
  FROM inserted i FULL JOIN deleted d ON i.Prog_Name = d.Prog_Name
  CROSS APPLY (SELECT STUFF(CONCAT(
    CASE WHEN EXISTS (SELECT CONVERT(varbinary(max), d.Prog_ver) EXCEPT SELECT CONVERT(varbinary(max), i.Prog_ver))
      THEN N',"Prog_ver":[' + COALESCE(N'"' + STRING_ESCAPE(CONVERT(nvarchar(max), d.Prog_ver), 'json') + N'"', N'null') + N',' + COALESCE(N'"' + STRING_ESCAPE(CONVERT(nvarchar(max), i.Prog_ver), 'json') + N'"', N'null') + N']' END,
    CASE WHEN EXISTS (SELECT CONVERT(varbinary(max), DATALENGTH(d.Prog_Exe)) EXCEPT SELECT CONVERT(varbinary(max), DATALENGTH(i.Prog_Exe)))
      THEN N',"Prog_ExeSize":[' + COALESCE(CONVERT(nvarchar(40), DATALENGTH(d.Prog_Exe)), N'null') + N',' + COALESCE(CONVERT(nvarchar(40), DATALENGTH(i.Prog_Exe)), N'null') + N']' END,
    CASE WHEN EXISTS (SELECT CONVERT(varbinary(max), LOWER(CONVERT(varchar(64), HASHBYTES('SHA2_256', d.Prog_Exe), 2))) EXCEPT SELECT CONVERT(varbinary(max), LOWER(CONVERT(varchar(64), HASHBYTES('SHA2_256', i.Prog_Exe), 2))))
      THEN N',"Prog_ExeHash":[' + COALESCE(N'"' + LOWER(CONVERT(varchar(64), HASHBYTES('SHA2_256', d.Prog_Exe), 2)) + N'"', N'null') + N',' + COALESCE(N'"' + LOWER(CONVERT(varchar(64), HASHBYTES('SHA2_256', i.Prog_Exe), 2)) + N'"', N'null') + N']' END), 1, 1, N'') AS fields) c
  WHERE c.fields IS NOT NULL;
END;
GO
