-- Catalogue Production: published builds of the office's programs.
IF DB_ID(N'Production') IS NULL CREATE DATABASE Production;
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
CREATE USER Operator FOR LOGIN Operator;
ALTER ROLE db_datareader ADD MEMBER Operator;
GO
