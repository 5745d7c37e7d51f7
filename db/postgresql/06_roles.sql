-- The roles of the office's own logins, as kelvra-admin init makes them (the
-- administrator's login needs CREATEROLE for it), each with the rights of the
-- one before it and more:
--   kelvra_reader     sees, searches, prints and exports;
--   kelvra_clerk      also adds documents, pages and list records, edits list status;
--   kelvra_archivist  also deletes and renumbers pages, deletes documents and list
--                     records, edits both dictionaries, restores from the recycle bin;
--   kelvra_admin      also publishes builds, imports personnel, edits categories,
--                     and alone may change or delete audit rows.
-- Roles belong to the whole server; the grants to this database. Safe to run again.
DO $$
BEGIN
  IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'kelvra_reader') THEN
    CREATE ROLE kelvra_reader NOLOGIN;
  END IF;
  IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'kelvra_clerk') THEN
    CREATE ROLE kelvra_clerk NOLOGIN;
  END IF;
  IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'kelvra_archivist') THEN
    CREATE ROLE kelvra_archivist NOLOGIN;
  END IF;
  IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'kelvra_admin') THEN
    CREATE ROLE kelvra_admin NOLOGIN;
  END IF;
END
$$;
GRANT kelvra_reader TO kelvra_clerk;
GRANT kelvra_clerk TO kelvra_archivist;
GRANT kelvra_archivist TO kelvra_admin;
-- Reader.
GRANT USAGE ON SCHEMA kelvra, quorin, production TO kelvra_reader;
GRANT SELECT ON kelvra.Kelvra_Prikaz_Groups, kelvra.Kelvra_Prikaz_Categories, kelvra.Kelvra_Prikaz_Types,
  kelvra.Kelvra_Prikaz_Main, kelvra.Kelvra_Prikaz_Scans, kelvra.Kelvra_Poly_Types, kelvra.Kelvra_Poly_Main,
  kelvra.Kelvra_Poly_Month, kelvra.Kelvra_Prikaz_ScanText, kelvra.Kelvra_Schema_Version, kelvra.Kelvra_Audit,
  quorin.Kelvra_FIO_DATA, quorin.Kelvra_Audit, production.Prog_Update, production.Kelvra_Audit TO kelvra_reader;
-- Clerk: adds; the page counter and the debt are raised by the store's own statements.
GRANT INSERT ON kelvra.Kelvra_Prikaz_Main, kelvra.Kelvra_Prikaz_Scans, kelvra.Kelvra_Poly_Main TO kelvra_clerk;
GRANT UPDATE (Page_Number) ON kelvra.Kelvra_Prikaz_Main TO kelvra_clerk;
GRANT UPDATE (Status, Deb, DateIN, DateOUT) ON kelvra.Kelvra_Poly_Main TO kelvra_clerk;
GRANT INSERT, UPDATE, DELETE ON kelvra.Kelvra_Prikaz_ScanText TO kelvra_clerk;
GRANT USAGE ON ALL SEQUENCES IN SCHEMA kelvra TO kelvra_clerk;
-- Archivist.
GRANT UPDATE, DELETE ON kelvra.Kelvra_Prikaz_Main, kelvra.Kelvra_Prikaz_Scans, kelvra.Kelvra_Poly_Main TO kelvra_archivist;
GRANT INSERT, UPDATE, DELETE ON kelvra.Kelvra_Prikaz_Types, kelvra.Kelvra_Poly_Types TO kelvra_archivist;
GRANT SELECT, DELETE ON kelvra.Kelvra_Bin_Documents, kelvra.Kelvra_Bin_Pages TO kelvra_archivist;
-- Administrator.
GRANT INSERT, UPDATE, DELETE ON kelvra.Kelvra_Prikaz_Categories, kelvra.Kelvra_Prikaz_Groups, kelvra.Kelvra_Poly_Month,
  quorin.Kelvra_FIO_DATA, production.Prog_Update TO kelvra_admin;
GRANT UPDATE, DELETE ON kelvra.Kelvra_Audit, quorin.Kelvra_Audit, production.Kelvra_Audit TO kelvra_admin;
GRANT USAGE ON ALL SEQUENCES IN SCHEMA quorin, production TO kelvra_admin;
-- The shared login of older installations keeps what it could do, and sees the
-- audit trail and the recycle bin like an archivist.
DO $$
BEGIN
  IF EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'Operator') THEN
    GRANT kelvra_archivist TO "Operator";
  END IF;
END
$$;
