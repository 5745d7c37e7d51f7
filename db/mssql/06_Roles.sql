-- The roles of the office's own logins, in each catalogue, each with the rights of
-- the one before it and more:
--   kelvra_reader     sees, searches, prints and exports;
--   kelvra_clerk      also adds documents, pages and list records, edits list status;
--   kelvra_archivist  also deletes and renumbers pages, deletes documents and list
--                     records, edits both dictionaries, restores from the recycle bin;
--   kelvra_admin      also publishes builds, imports personnel, edits categories,
--                     and alone may change or delete audit rows.
-- Logins are added with kelvra-admin user add (an administrator's login needs
-- the right to create logins: securityadmin). Run after 05_Audit.sql; safe to run again.
--   sqlcmd -S SERVER -E -b -f 65001 -i 06_Roles.sql
:on error exit
USE Kelvra;
GO
IF DATABASE_PRINCIPAL_ID(N'kelvra_reader') IS NULL CREATE ROLE kelvra_reader;
IF DATABASE_PRINCIPAL_ID(N'kelvra_clerk') IS NULL CREATE ROLE kelvra_clerk;
IF DATABASE_PRINCIPAL_ID(N'kelvra_archivist') IS NULL CREATE ROLE kelvra_archivist;
IF DATABASE_PRINCIPAL_ID(N'kelvra_admin') IS NULL CREATE ROLE kelvra_admin;
GO
IF IS_ROLEMEMBER(N'kelvra_reader', N'kelvra_clerk') = 0 ALTER ROLE kelvra_reader ADD MEMBER kelvra_clerk;
IF IS_ROLEMEMBER(N'kelvra_clerk', N'kelvra_archivist') = 0 ALTER ROLE kelvra_clerk ADD MEMBER kelvra_archivist;
IF IS_ROLEMEMBER(N'kelvra_archivist', N'kelvra_admin') = 0 ALTER ROLE kelvra_archivist ADD MEMBER kelvra_admin;
GO
-- Reader.
GRANT SELECT ON dbo.Kelvra_Prikaz_Groups TO kelvra_reader;
GRANT SELECT ON dbo.Kelvra_Prikaz_Categories TO kelvra_reader;
GRANT SELECT ON dbo.Kelvra_Prikaz_Types TO kelvra_reader;
GRANT SELECT ON dbo.Kelvra_Prikaz_Main TO kelvra_reader;
GRANT SELECT ON dbo.Kelvra_Prikaz_Scans TO kelvra_reader;
GRANT SELECT ON dbo.Kelvra_Poly_Types TO kelvra_reader;
GRANT SELECT ON dbo.Kelvra_Poly_Main TO kelvra_reader;
GRANT SELECT ON dbo.Kelvra_Poly_Month TO kelvra_reader;
GRANT SELECT ON dbo.Kelvra_Prikaz_ScanText TO kelvra_reader;
GRANT SELECT ON dbo.Kelvra_Schema_Version TO kelvra_reader;
GRANT SELECT ON dbo.Kelvra_Audit TO kelvra_reader;
-- Clerk: adds; the page counter and the debt are raised by the store's own statements.
GRANT INSERT ON dbo.Kelvra_Prikaz_Main TO kelvra_clerk;
GRANT INSERT ON dbo.Kelvra_Prikaz_Scans TO kelvra_clerk;
GRANT INSERT ON dbo.Kelvra_Poly_Main TO kelvra_clerk;
GRANT UPDATE (Page_Number) ON dbo.Kelvra_Prikaz_Main TO kelvra_clerk;
GRANT UPDATE (Status, Deb, DateIN, DateOUT) ON dbo.Kelvra_Poly_Main TO kelvra_clerk;
GRANT INSERT, UPDATE, DELETE ON dbo.Kelvra_Prikaz_ScanText TO kelvra_clerk;
-- Archivist.
GRANT UPDATE, DELETE ON dbo.Kelvra_Prikaz_Main TO kelvra_archivist;
GRANT UPDATE, DELETE ON dbo.Kelvra_Prikaz_Scans TO kelvra_archivist;
GRANT UPDATE, DELETE ON dbo.Kelvra_Poly_Main TO kelvra_archivist;
GRANT INSERT, UPDATE, DELETE ON dbo.Kelvra_Prikaz_Types TO kelvra_archivist;
GRANT INSERT, UPDATE, DELETE ON dbo.Kelvra_Poly_Types TO kelvra_archivist;
GRANT SELECT, DELETE ON dbo.Kelvra_Bin_Documents TO kelvra_archivist;
GRANT SELECT, DELETE ON dbo.Kelvra_Bin_Pages TO kelvra_archivist;
-- Administrator.
GRANT INSERT, UPDATE, DELETE ON dbo.Kelvra_Prikaz_Categories TO kelvra_admin;
GRANT INSERT, UPDATE, DELETE ON dbo.Kelvra_Prikaz_Groups TO kelvra_admin;
GRANT INSERT, UPDATE, DELETE ON dbo.Kelvra_Poly_Month TO kelvra_admin;
GRANT UPDATE, DELETE ON dbo.Kelvra_Audit TO kelvra_admin;
GO
USE Quorin;
GO
IF DATABASE_PRINCIPAL_ID(N'kelvra_reader') IS NULL CREATE ROLE kelvra_reader;
IF DATABASE_PRINCIPAL_ID(N'kelvra_clerk') IS NULL CREATE ROLE kelvra_clerk;
IF DATABASE_PRINCIPAL_ID(N'kelvra_archivist') IS NULL CREATE ROLE kelvra_archivist;
IF DATABASE_PRINCIPAL_ID(N'kelvra_admin') IS NULL CREATE ROLE kelvra_admin;
GO
IF IS_ROLEMEMBER(N'kelvra_reader', N'kelvra_clerk') = 0 ALTER ROLE kelvra_reader ADD MEMBER kelvra_clerk;
IF IS_ROLEMEMBER(N'kelvra_clerk', N'kelvra_archivist') = 0 ALTER ROLE kelvra_clerk ADD MEMBER kelvra_archivist;
IF IS_ROLEMEMBER(N'kelvra_archivist', N'kelvra_admin') = 0 ALTER ROLE kelvra_archivist ADD MEMBER kelvra_admin;
GO
GRANT SELECT ON dbo.Kelvra_FIO_DATA TO kelvra_reader;
GRANT SELECT ON dbo.Kelvra_Audit TO kelvra_reader;
GRANT INSERT, UPDATE, DELETE ON dbo.Kelvra_FIO_DATA TO kelvra_admin;
GRANT UPDATE, DELETE ON dbo.Kelvra_Audit TO kelvra_admin;
GO
USE Production;
GO
IF DATABASE_PRINCIPAL_ID(N'kelvra_reader') IS NULL CREATE ROLE kelvra_reader;
IF DATABASE_PRINCIPAL_ID(N'kelvra_clerk') IS NULL CREATE ROLE kelvra_clerk;
IF DATABASE_PRINCIPAL_ID(N'kelvra_archivist') IS NULL CREATE ROLE kelvra_archivist;
IF DATABASE_PRINCIPAL_ID(N'kelvra_admin') IS NULL CREATE ROLE kelvra_admin;
GO
IF IS_ROLEMEMBER(N'kelvra_reader', N'kelvra_clerk') = 0 ALTER ROLE kelvra_reader ADD MEMBER kelvra_clerk;
IF IS_ROLEMEMBER(N'kelvra_clerk', N'kelvra_archivist') = 0 ALTER ROLE kelvra_clerk ADD MEMBER kelvra_archivist;
IF IS_ROLEMEMBER(N'kelvra_archivist', N'kelvra_admin') = 0 ALTER ROLE kelvra_archivist ADD MEMBER kelvra_admin;
GO
GRANT SELECT ON dbo.Prog_Update TO kelvra_reader;
GRANT SELECT ON dbo.Kelvra_Audit TO kelvra_reader;
GRANT INSERT, UPDATE, DELETE ON dbo.Prog_Update TO kelvra_admin;
GRANT UPDATE, DELETE ON dbo.Kelvra_Audit TO kelvra_admin;
GO
