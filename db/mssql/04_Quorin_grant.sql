-- Read access for the Operator login to the personnel catalogue Quorin. Run it
-- after 01_Kelvra.sql on every installation, also where Quorin belongs to the
-- neighbouring system and 02_Quorin.sql was skipped.
--   sqlcmd -S SERVER -E -b -f 65001 -i 04_Quorin_grant.sql
:on error exit
USE Quorin;
GO
IF USER_ID(N'Operator') IS NULL CREATE USER Operator FOR LOGIN Operator;
IF IS_ROLEMEMBER(N'db_datareader', N'Operator') = 0 ALTER ROLE db_datareader ADD MEMBER Operator;
GO
