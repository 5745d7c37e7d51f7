-- The roles of the office's own logins, as kelvra-admin init makes them, each with
-- the rights of the one before it and more:
--   kelvra_reader     sees, searches, prints and exports;
--   kelvra_clerk      also adds documents, pages and list records, edits list status;
--   kelvra_archivist  also deletes and renumbers pages, deletes documents and list
--                     records, edits both dictionaries, restores from the recycle bin;
--   kelvra_admin      also publishes builds, imports personnel, edits categories,
--                     manages the logins of these four roles, empties the recycle bin
--                     (kelvra-admin purge) and deletes old audit rows.
-- No login of the program has CREATEROLE: on PostgreSQL 15 it would let the login
-- grant itself any role that is not a superuser (pg_execute_server_program
-- included), become the owner and change the owner's password. Logins are made,
-- changed and removed by kelvra.kelvra_manage_login alone, which runs as
-- kelvra_user_manager: a role that cannot log in, holds CREATEROLE and nothing
-- else, and touches plain logins of the four roles only.
-- Roles belong to the whole server; the grants to this database. The login that
-- runs this script needs CREATEROLE (or is a superuser). Safe to run again.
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
  IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'kelvra_user_manager') THEN
    CREATE ROLE kelvra_user_manager NOLOGIN CREATEROLE;
  END IF;
END
$$;
ALTER ROLE kelvra_user_manager NOLOGIN NOCREATEDB CREATEROLE NOINHERIT;
GRANT kelvra_reader TO kelvra_clerk;
GRANT kelvra_clerk TO kelvra_archivist;
GRANT kelvra_archivist TO kelvra_admin;
-- Reader.
GRANT USAGE ON SCHEMA kelvra, quorin, production TO kelvra_reader;
GRANT SELECT ON kelvra.Kelvra_Prikaz_Groups, kelvra.Kelvra_Prikaz_Categories, kelvra.Kelvra_Prikaz_Types,
  kelvra.Kelvra_Prikaz_Main, kelvra.Kelvra_Prikaz_Scans, kelvra.Kelvra_Poly_Types, kelvra.Kelvra_Poly_Main,
  kelvra.Kelvra_Poly_Month, kelvra.Kelvra_Prikaz_ScanText, kelvra.Kelvra_Schema_Version, kelvra.Kelvra_Audit,
  quorin.Kelvra_FIO_DATA, quorin.Kelvra_Audit, production.Prog_Update, production.Kelvra_Audit TO kelvra_reader;
-- Clerk: adds, without the key column: keys are the store's, so that nobody can
-- take the key of a document in the bin or the next one. The page counter and
-- the debt are raised by the store's own statements. A table-wide revoke takes
-- the column grants along: what follows is what the roles have.
REVOKE INSERT, UPDATE, DELETE ON kelvra.Kelvra_Prikaz_Main, kelvra.Kelvra_Prikaz_Scans, kelvra.Kelvra_Poly_Main,
  kelvra.Kelvra_Prikaz_Types, kelvra.Kelvra_Poly_Types FROM kelvra_clerk, kelvra_archivist;
GRANT INSERT (Number, Page_Number, DT, Importance, id_type) ON kelvra.Kelvra_Prikaz_Main TO kelvra_clerk;
GRANT INSERT (id_doc, DocPageNo, DocScan) ON kelvra.Kelvra_Prikaz_Scans TO kelvra_clerk;
GRANT INSERT (id_type, TabNo, DateIN, Status, Deb, DateOUT) ON kelvra.Kelvra_Poly_Main TO kelvra_clerk;
GRANT UPDATE (Page_Number) ON kelvra.Kelvra_Prikaz_Main TO kelvra_clerk;
GRANT UPDATE (Status, Deb, DateIN, DateOUT) ON kelvra.Kelvra_Poly_Main TO kelvra_clerk;
-- Page text: written by every workstation's recognition, and audited (version 6).
GRANT INSERT, UPDATE, DELETE ON kelvra.Kelvra_Prikaz_ScanText TO kelvra_clerk;
GRANT USAGE ON ALL SEQUENCES IN SCHEMA kelvra TO kelvra_clerk;
-- Archivist. A restore keeps the key it had: kelvra_key_guard lets a key in only
-- when it is in the bin. The bin loses a row only when it was restored
-- (kelvra_bin_guard); kelvra-admin purge empties it.
GRANT INSERT (id) ON kelvra.Kelvra_Prikaz_Main, kelvra.Kelvra_Prikaz_Scans TO kelvra_archivist;
GRANT UPDATE (Number, Page_Number, DT, Importance, id_type) ON kelvra.Kelvra_Prikaz_Main TO kelvra_archivist;
GRANT UPDATE (id_doc, DocPageNo, DocScan) ON kelvra.Kelvra_Prikaz_Scans TO kelvra_archivist;
GRANT UPDATE (id_type, TabNo, DateIN, Status, Deb, DateOUT) ON kelvra.Kelvra_Poly_Main TO kelvra_archivist;
GRANT DELETE ON kelvra.Kelvra_Prikaz_Main, kelvra.Kelvra_Prikaz_Scans, kelvra.Kelvra_Poly_Main TO kelvra_archivist;
GRANT INSERT (d_type, idCategory, t_Importance), UPDATE (d_type, idCategory, t_Importance) ON kelvra.Kelvra_Prikaz_Types TO kelvra_archivist;
GRANT INSERT (Type_Importence, Type_Name), UPDATE (Type_Importence, Type_Name) ON kelvra.Kelvra_Poly_Types TO kelvra_archivist;
GRANT DELETE ON kelvra.Kelvra_Prikaz_Types, kelvra.Kelvra_Poly_Types TO kelvra_archivist;
GRANT SELECT, DELETE ON kelvra.Kelvra_Bin_Documents, kelvra.Kelvra_Bin_Pages TO kelvra_archivist;
-- Administrator. Audit rows are written by the store alone; the administrator
-- may delete old ones, and nobody may rewrite one.
GRANT INSERT, UPDATE, DELETE ON kelvra.Kelvra_Prikaz_Categories, kelvra.Kelvra_Prikaz_Groups, kelvra.Kelvra_Poly_Month,
  quorin.Kelvra_FIO_DATA, production.Prog_Update TO kelvra_admin;
REVOKE UPDATE ON kelvra.Kelvra_Audit, quorin.Kelvra_Audit, production.Kelvra_Audit FROM kelvra_admin;
GRANT DELETE ON kelvra.Kelvra_Audit, quorin.Kelvra_Audit, production.Kelvra_Audit TO kelvra_admin;
GRANT USAGE ON ALL SEQUENCES IN SCHEMA quorin, production TO kelvra_admin;
GRANT EXECUTE ON FUNCTION kelvra.kelvra_bin_purge(integer) TO kelvra_admin;
-- The login functions: made here, then given to kelvra_user_manager. A login
-- that is not a superuser must be a member of the new owner for that, and
-- that role needs CREATE on the schema for a moment.
DO $$
BEGIN
  IF NOT (SELECT rolsuper FROM pg_roles WHERE rolname = current_user) THEN
    EXECUTE format('GRANT kelvra_user_manager TO %I', current_user);
  END IF;
END
$$;
GRANT USAGE, CREATE ON SCHEMA kelvra TO kelvra_user_manager;
CREATE OR REPLACE FUNCTION kelvra.kelvra_manage_login(action text, login text, new_role text, verifier text)
RETURNS void LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  kelvra_roles constant text[] := ARRAY['kelvra_reader', 'kelvra_clerk', 'kelvra_archivist', 'kelvra_admin'];
  target oid;
  old_role text;
  other text;
BEGIN
  IF action IS NULL OR action NOT IN ('add', 'role', 'password', 'remove') THEN
    RAISE EXCEPTION USING ERRCODE = 'invalid_parameter_value', MESSAGE = format('Неизвестное действие «%s».', action);
  END IF;
  IF login IS NULL OR login = '' OR octet_length(login) > 63 OR lower(login) LIKE 'pg\_%'
     OR login = ANY (kelvra_roles) OR login = 'kelvra_user_manager' THEN
    RAISE EXCEPTION USING ERRCODE = 'insufficient_privilege', MESSAGE = format('«%s» не может быть пользователем программы.', login);
  END IF;
  IF action IN ('add', 'role') AND (new_role IS NULL OR NOT new_role = ANY (kelvra_roles)) THEN
    RAISE EXCEPTION USING ERRCODE = 'invalid_parameter_value', MESSAGE = format('Неизвестная роль «%s».', new_role);
  END IF;
  -- A password arrives only as a verifier computed by the client.
  IF action IN ('add', 'password')
     AND (verifier IS NULL OR verifier !~ '^SCRAM-SHA-256\$[0-9]+:[A-Za-z0-9+/=]+\$[A-Za-z0-9+/=]+:[A-Za-z0-9+/=]+$') THEN
    RAISE EXCEPTION USING ERRCODE = 'invalid_parameter_value', MESSAGE = 'Пароль принимается только как проверочное значение SCRAM-SHA-256.';
  END IF;
  SELECT oid INTO target FROM pg_roles WHERE rolname = login;
  IF action = 'add' THEN
    IF target IS NOT NULL THEN
      RAISE EXCEPTION USING ERRCODE = 'duplicate_object', MESSAGE = format('Пользователь «%s» уже есть на сервере.', login);
    END IF;
    EXECUTE format('CREATE ROLE %I LOGIN NOSUPERUSER NOCREATEDB NOCREATEROLE INHERIT NOREPLICATION NOBYPASSRLS PASSWORD %L', login, verifier);
    EXECUTE format('GRANT %I TO %I', new_role, login);
    PERFORM kelvra.kelvra_audit_login(login, 'I', '{}'::jsonb, jsonb_build_object('Role', new_role));
    RETURN;
  END IF;
  IF target IS NULL THEN
    RAISE EXCEPTION USING ERRCODE = 'undefined_object', MESSAGE = format('Пользователя «%s» нет на сервере.', login);
  END IF;
  -- Only a plain login of the program: one of the four roles, no superuser or
  -- replication login, and no owner of anything (the owner's login above all).
  IF NOT EXISTS (SELECT 1 FROM pg_roles r WHERE r.oid = target AND r.rolcanlogin AND NOT r.rolsuper AND NOT r.rolreplication AND NOT r.rolbypassrls)
     OR NOT EXISTS (SELECT 1 FROM pg_auth_members m JOIN pg_roles g ON g.oid = m.roleid
                    WHERE m.member = target AND g.rolname::text = ANY (kelvra_roles))
     OR EXISTS (SELECT 1 FROM pg_shdepend d WHERE d.refclassid = 'pg_authid'::regclass AND d.refobjid = target AND d.deptype = 'o') THEN
    RAISE EXCEPTION USING ERRCODE = 'insufficient_privilege',
      MESSAGE = format('«%s» — не пользователь программы (у него нет её роли или он владеет объектами сервера); его меняет только владелец базы данных.', login);
  END IF;
  SELECT g.rolname::text INTO old_role FROM pg_auth_members m JOIN pg_roles g ON g.oid = m.roleid
   WHERE m.member = target AND g.rolname::text = ANY (kelvra_roles)
   ORDER BY array_position(kelvra_roles, g.rolname::text) DESC LIMIT 1;
  IF action = 'remove' THEN
    EXECUTE format('DROP ROLE %I', login);
    PERFORM kelvra.kelvra_audit_login(login, 'D', jsonb_build_object('Role', old_role), '{}'::jsonb);
  ELSIF action = 'password' THEN
    EXECUTE format('ALTER ROLE %I PASSWORD %L', login, verifier);
    PERFORM kelvra.kelvra_audit_login(login, 'U', jsonb_build_object('Password', NULL), jsonb_build_object('Password', 'изменён'));
  ELSE
    -- Everything but the new role goes: other roles, whoever holds this login's
    -- rights through it, and the attributes a login of the program never has.
    FOR other IN SELECT g.rolname::text FROM pg_auth_members m JOIN pg_roles g ON g.oid = m.roleid
                 WHERE m.member = target AND g.rolname::text <> new_role LOOP
      EXECUTE format('REVOKE %I FROM %I', other, login);
    END LOOP;
    FOR other IN SELECT u.rolname::text FROM pg_auth_members m JOIN pg_roles u ON u.oid = m.member WHERE m.roleid = target LOOP
      EXECUTE format('REVOKE %I FROM %I', login, other);
    END LOOP;
    IF NOT EXISTS (SELECT 1 FROM pg_auth_members m JOIN pg_roles g ON g.oid = m.roleid WHERE m.member = target AND g.rolname::text = new_role) THEN
      EXECUTE format('GRANT %I TO %I', new_role, login);
    END IF;
    EXECUTE format('ALTER ROLE %I NOCREATEDB NOCREATEROLE INHERIT', login);
    PERFORM kelvra.kelvra_audit_login(login, 'U', jsonb_build_object('Role', old_role), jsonb_build_object('Role', new_role));
  END IF;
END
$$;
ALTER FUNCTION kelvra.kelvra_manage_login(text, text, text, text) OWNER TO kelvra_user_manager;
REVOKE ALL ON FUNCTION kelvra.kelvra_manage_login(text, text, text, text) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION kelvra.kelvra_manage_login(text, text, text, text) TO kelvra_admin, CURRENT_USER;
GRANT EXECUTE ON FUNCTION kelvra.kelvra_audit_login(text, text, jsonb, jsonb) TO kelvra_user_manager;
REVOKE CREATE ON SCHEMA kelvra FROM kelvra_user_manager;
DO $$
BEGIN
  IF NOT (SELECT rolsuper FROM pg_roles WHERE rolname = current_user) THEN
    EXECUTE format('REVOKE kelvra_user_manager FROM %I', current_user);
  END IF;
END
$$;
-- Logins made before these functions: an administrator's had CREATEROLE and may
-- have granted itself more. Each keeps the roles of the program alone.
DO $$
DECLARE
  l record;
  other text;
BEGIN
  FOR l IN SELECT DISTINCT u.oid, u.rolname::text AS login FROM pg_roles u
             JOIN pg_auth_members m ON m.member = u.oid JOIN pg_roles g ON g.oid = m.roleid
            WHERE g.rolname IN ('kelvra_reader', 'kelvra_clerk', 'kelvra_archivist', 'kelvra_admin')
              AND u.rolcanlogin AND NOT u.rolsuper AND NOT u.rolreplication AND NOT u.rolbypassrls
              AND NOT EXISTS (SELECT 1 FROM pg_shdepend d WHERE d.refclassid = 'pg_authid'::regclass AND d.refobjid = u.oid AND d.deptype = 'o') LOOP
    FOR other IN SELECT g.rolname::text FROM pg_auth_members m JOIN pg_roles g ON g.oid = m.roleid
                 WHERE m.member = l.oid AND g.rolname NOT IN ('kelvra_reader', 'kelvra_clerk', 'kelvra_archivist', 'kelvra_admin') LOOP
      EXECUTE format('REVOKE %I FROM %I', other, l.login);
    END LOOP;
    EXECUTE format('ALTER ROLE %I NOCREATEDB NOCREATEROLE', l.login);
  END LOOP;
END
$$;
-- The shared login of older installations keeps what it could do, and sees the
-- audit trail and the recycle bin like an archivist.
DO $$
BEGIN
  IF EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'Operator') THEN
    GRANT kelvra_archivist TO "Operator";
  END IF;
END
$$;
