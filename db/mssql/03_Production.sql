-- Catalogue Production: published builds of the office's programs.
--   sqlcmd -S SERVER -E -b -f 65001 -i 03_Production.sql
:on error exit
IF DB_ID(N'Production') IS NULL CREATE DATABASE Production COLLATE Cyrillic_General_CI_AS;
GO
USE Production;
GO
IF OBJECT_ID(N'dbo.Prog_Update') IS NULL
CREATE TABLE dbo.Prog_Update (
  Prog_Name varchar(50) NOT NULL,
  Prog_ver varchar(50) NULL,
  Prog_Exe varbinary(max) NULL
);
GO
IF USER_ID(N'Operator') IS NULL CREATE USER Operator FOR LOGIN Operator;
IF IS_ROLEMEMBER(N'db_datareader', N'Operator') = 0 ALTER ROLE db_datareader ADD MEMBER Operator;
GO
