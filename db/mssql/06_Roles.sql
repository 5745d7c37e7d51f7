-- The roles of the office's own logins, in each catalogue, each with the rights of
-- the one before it and more:
--   kelvra_reader     sees, searches, prints and exports;
--   kelvra_clerk      also adds documents, pages and list records, edits list status;
--   kelvra_archivist  also deletes and renumbers pages, deletes documents and list
--                     records, edits both dictionaries, restores from the recycle bin;
--   kelvra_admin      also publishes builds, imports personnel, edits categories,
--                     manages the logins of these four roles, empties the recycle
--                     bin and deletes old audit rows.
-- No office administrator needs securityadmin (as good as sysadmin): logins are
-- made, changed and removed by dbo.Kelvra_Manage_Login alone, a procedure signed
-- with a certificate whose login holds ALTER ANY LOGIN and whose users hold
-- ALTER ANY USER and ALTER ANY ROLE; the signature covers this procedure's own
-- code only. It touches only plain members of the four roles and grants only
-- those, and writes each call to the audit trail. Passwords arrive as SQL
-- Server's salted hash, computed by kelvra-admin. Run by a sysadmin after
-- 05_Audit.sql; safe to run again. (Written to the design of the PostgreSQL
-- side, which is tested; no SQL Server was at hand to run it.)
--   sqlcmd -S SERVER -E -b -f 65001 -v MasterKeyPassword="..." -i 06_Roles.sql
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
-- Audit rows are written by the triggers alone: deleted when old, never rewritten.
REVOKE UPDATE ON dbo.Kelvra_Audit FROM kelvra_admin;
GRANT DELETE ON dbo.Kelvra_Audit TO kelvra_admin;
GRANT EXECUTE ON dbo.Kelvra_Bin_Purge TO kelvra_admin;
GO
-- The login procedure.
CREATE OR ALTER PROCEDURE dbo.Kelvra_Manage_Login @Action nvarchar(10), @Login sysname, @Role sysname, @PasswordHash varbinary(256)
AS
BEGIN
  SET NOCOUNT ON;
  SET XACT_ABORT ON;
  DECLARE @roles TABLE (name sysname PRIMARY KEY);
  INSERT INTO @roles VALUES (N'kelvra_reader'), (N'kelvra_clerk'), (N'kelvra_archivist'), (N'kelvra_admin');
  IF @Action IS NULL OR @Action NOT IN (N'add', N'role', N'password', N'remove')
    THROW 50030, N'Неизвестное действие.', 1;
  IF @Login IS NULL OR @Login = N'' OR @Login LIKE N'##%' OR @Login IN (N'sa', N'Kelvra_Login_Manager') OR @Login IN (SELECT name FROM @roles)
    THROW 50031, N'Это имя не может быть пользователем программы.', 1;
  IF @Action IN (N'add', N'role') AND (@Role IS NULL OR @Role NOT IN (SELECT name FROM @roles))
    THROW 50032, N'Неизвестная роль.', 1;
  DECLARE @windows bit = CASE WHEN CHARINDEX(N'\', @Login) > 0 AND @PasswordHash IS NULL THEN 1 ELSE 0 END;
  IF @Action IN (N'add', N'password') AND @windows = 0 AND (@PasswordHash IS NULL OR DATALENGTH(@PasswordHash) <> 70 OR SUBSTRING(@PasswordHash, 1, 2) <> 0x0200)
    THROW 50033, N'Пароль принимается только как хеш SQL Server.', 1;
  IF @Action = N'add' AND SUSER_ID(@Login) IS NOT NULL
    THROW 50034, N'Такой пользователь уже есть на сервере.', 1;
  -- Only a plain login of the program: in one of the four roles, no server role, owning nothing.
  IF @Action <> N'add' AND (SUSER_ID(@Login) IS NULL
      OR EXISTS (SELECT 1 FROM sys.server_role_members m JOIN sys.server_principals p ON p.principal_id = m.member_principal_id WHERE p.name = @Login)
      OR EXISTS (SELECT 1 FROM sys.databases WHERE owner_sid = SUSER_SID(@Login))
      OR NOT EXISTS (SELECT 1 FROM sys.database_role_members m JOIN sys.database_principals r ON r.principal_id = m.role_principal_id
                     JOIN sys.database_principals u ON u.principal_id = m.member_principal_id
                     WHERE u.name = @Login AND r.name IN (SELECT name FROM @roles)))
    THROW 50035, N'Это не пользователь программы; его меняет только администратор сервера.', 1;
  DECLARE @old sysname = (SELECT TOP (1) r.name FROM sys.database_role_members m JOIN sys.database_principals r ON r.principal_id = m.role_principal_id
                          JOIN sys.database_principals u ON u.principal_id = m.member_principal_id
                          WHERE u.name = @Login AND r.name IN (SELECT name FROM @roles) ORDER BY r.principal_id DESC);
  DECLARE @hash nvarchar(200) = CONVERT(nvarchar(200), @PasswordHash, 1);
  DECLARE @sql nvarchar(max), @db sysname, @in nvarchar(300);
  BEGIN TRANSACTION;
  IF @Action = N'add'
    SET @sql = CASE WHEN @windows = 1 THEN N'CREATE LOGIN ' + QUOTENAME(@Login) + N' FROM WINDOWS WITH DEFAULT_DATABASE = Kelvra'
                    ELSE N'CREATE LOGIN ' + QUOTENAME(@Login) + N' WITH PASSWORD = ' + @hash + N' HASHED, DEFAULT_DATABASE = Kelvra' END;
  ELSE IF @Action = N'password'
    SET @sql = N'ALTER LOGIN ' + QUOTENAME(@Login) + N' WITH PASSWORD = ' + @hash + N' HASHED';
  IF @sql IS NOT NULL EXEC (@sql);
  -- In each catalogue: the user and its one role; a role change takes every other role away.
  DECLARE catalogues CURSOR LOCAL FAST_FORWARD FOR SELECT name FROM (VALUES (N'Kelvra'), (N'Quorin'), (N'Production')) AS c (name);
  OPEN catalogues;
  FETCH NEXT FROM catalogues INTO @db;
  WHILE @@FETCH_STATUS = 0
  BEGIN
    SET @in = QUOTENAME(@db) + N'.sys.sp_executesql';
    IF @Action = N'add'
      SET @sql = N'CREATE USER ' + QUOTENAME(@Login) + N' FOR LOGIN ' + QUOTENAME(@Login) + N'; ALTER ROLE ' + QUOTENAME(@Role) + N' ADD MEMBER ' + QUOTENAME(@Login);
    ELSE IF @Action = N'role'
      SET @sql = N'DECLARE @r sysname, @s nvarchar(400);
        DECLARE held CURSOR LOCAL FOR SELECT r.name FROM sys.database_role_members m
          JOIN sys.database_principals r ON r.principal_id = m.role_principal_id
          JOIN sys.database_principals u ON u.principal_id = m.member_principal_id WHERE u.name = @login AND r.name <> @role;
        OPEN held; FETCH NEXT FROM held INTO @r;
        WHILE @@FETCH_STATUS = 0 BEGIN
          SET @s = N''ALTER ROLE '' + QUOTENAME(@r) + N'' DROP MEMBER '' + QUOTENAME(@login); EXEC (@s);
          FETCH NEXT FROM held INTO @r;
        END
        IF IS_ROLEMEMBER(@role, @login) = 0 BEGIN SET @s = N''ALTER ROLE '' + QUOTENAME(@role) + N'' ADD MEMBER '' + QUOTENAME(@login); EXEC (@s); END';
    ELSE IF @Action = N'remove'
      SET @sql = N'IF USER_ID(@login) IS NOT NULL BEGIN DECLARE @s nvarchar(400) = N''DROP USER '' + QUOTENAME(@login); EXEC (@s); END';
    ELSE
      SET @sql = NULL;
    IF @sql IS NOT NULL EXEC @in @sql, N'@login sysname, @role sysname', @login = @Login, @role = @Role;
    FETCH NEXT FROM catalogues INTO @db;
  END
  CLOSE catalogues;
  IF @Action = N'remove' BEGIN SET @sql = N'DROP LOGIN ' + QUOTENAME(@Login); EXEC (@sql); END
  INSERT INTO dbo.Kelvra_Audit (ChangedAt, LoginName, Workstation, TableName, RecordKey, OwnerKey, ChangeKind, Changes)
  VALUES (GETDATE(), ORIGINAL_LOGIN(), HOST_NAME(), 'sys.server_principals', @Login, NULL,
          CASE @Action WHEN N'add' THEN 'I' WHEN N'remove' THEN 'D' ELSE 'U' END,
          CASE @Action WHEN N'password' THEN N'{"Password":[null,"изменён"]}'
                       ELSE N'{"Role":[' + COALESCE(N'"' + @old + N'"', N'null') + N',' + COALESCE(N'"' + @Role + N'"', N'null') + N']}' END);
  COMMIT;
END
GO
REVOKE EXECUTE ON dbo.Kelvra_Manage_Login FROM PUBLIC;
GRANT EXECUTE ON dbo.Kelvra_Manage_Login TO kelvra_admin;
GO
-- The signature: a certificate in Kelvra signs the procedure; its public half in
-- master and the other catalogues carries the rights the procedure's code needs.
IF NOT EXISTS (SELECT 1 FROM sys.symmetric_keys WHERE name = N'##MS_DatabaseMasterKey##')
  CREATE MASTER KEY ENCRYPTION BY PASSWORD = N'$(MasterKeyPassword)';
IF CERT_ID(N'Kelvra_Login_Manager') IS NULL
  CREATE CERTIFICATE Kelvra_Login_Manager WITH SUBJECT = N'Kelvra: logins of the program';
ADD SIGNATURE TO dbo.Kelvra_Manage_Login BY CERTIFICATE Kelvra_Login_Manager;
IF USER_ID(N'Kelvra_Login_Manager') IS NULL
  CREATE USER Kelvra_Login_Manager FROM CERTIFICATE Kelvra_Login_Manager;
GRANT ALTER ANY USER, ALTER ANY ROLE TO Kelvra_Login_Manager;
DECLARE @public nvarchar(max) = CONVERT(nvarchar(max), CERTENCODED(CERT_ID(N'Kelvra_Login_Manager')), 1);
DECLARE @copy nvarchar(max) = N'IF CERT_ID(N''Kelvra_Login_Manager'') IS NULL CREATE CERTIFICATE Kelvra_Login_Manager FROM BINARY = ' + @public;
DECLARE @user nvarchar(max) = N'IF USER_ID(N''Kelvra_Login_Manager'') IS NULL CREATE USER Kelvra_Login_Manager FROM CERTIFICATE Kelvra_Login_Manager;
  GRANT ALTER ANY USER, ALTER ANY ROLE TO Kelvra_Login_Manager;';
EXEC master.sys.sp_executesql @copy;
EXEC master.sys.sp_executesql N'IF SUSER_ID(N''Kelvra_Login_Manager'') IS NULL CREATE LOGIN Kelvra_Login_Manager FROM CERTIFICATE Kelvra_Login_Manager;
  GRANT ALTER ANY LOGIN TO Kelvra_Login_Manager;';
EXEC Quorin.sys.sp_executesql @copy;
EXEC Quorin.sys.sp_executesql @user;
EXEC Production.sys.sp_executesql @copy;
EXEC Production.sys.sp_executesql @user;
GO
-- Administrators made by older versions were in securityadmin: no more.
DECLARE @l sysname, @s nvarchar(400);
DECLARE admins CURSOR LOCAL FOR SELECT u.name FROM sys.database_role_members m
  JOIN sys.database_principals r ON r.principal_id = m.role_principal_id
  JOIN sys.database_principals u ON u.principal_id = m.member_principal_id
  WHERE r.name = N'kelvra_admin' AND IS_SRVROLEMEMBER(N'securityadmin', u.name) = 1 AND IS_SRVROLEMEMBER(N'sysadmin', u.name) = 0;
OPEN admins;
FETCH NEXT FROM admins INTO @l;
WHILE @@FETCH_STATUS = 0
BEGIN
  SET @s = N'ALTER SERVER ROLE securityadmin DROP MEMBER ' + QUOTENAME(@l);
  EXEC (@s);
  FETCH NEXT FROM admins INTO @l;
END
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
REVOKE UPDATE ON dbo.Kelvra_Audit FROM kelvra_admin;
GRANT DELETE ON dbo.Kelvra_Audit TO kelvra_admin;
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
REVOKE UPDATE ON dbo.Kelvra_Audit FROM kelvra_admin;
GRANT DELETE ON dbo.Kelvra_Audit TO kelvra_admin;
GO
