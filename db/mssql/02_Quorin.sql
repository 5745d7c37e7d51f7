-- Catalogue Quorin: the personnel table of the neighbouring system. Skip this
-- script where that system already exists (then run 04_Quorin_grant.sql only);
-- the program only reads the table.
--   sqlcmd -S SERVER -E -b -f 65001 -i 02_Quorin.sql
:on error exit
IF DB_ID(N'Quorin') IS NULL CREATE DATABASE Quorin COLLATE Cyrillic_General_CI_AS;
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
