-- Catalogue Quorin: the personnel table of the neighbouring system. Skip this
-- script where that system already exists; the program only reads the table.
IF DB_ID(N'Quorin') IS NULL CREATE DATABASE Quorin;
GO
USE Quorin;
GO
IF OBJECT_ID(N'dbo.Kelvra_FIO_DATA') IS NULL
CREATE TABLE dbo.Kelvra_FIO_DATA (
  TAB int NOT NULL PRIMARY KEY,
  FIO nvarchar(150) NULL,
  DEPARTMENT nvarchar(150) NULL
);
GO
CREATE USER Operator FOR LOGIN Operator;
ALTER ROLE db_datareader ADD MEMBER Operator;
GO
