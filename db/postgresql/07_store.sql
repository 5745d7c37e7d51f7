-- The store's identity, made once, and the backups made of it (kelvra-admin backup).
-- kelvra-admin init runs this after 05_audit.sql; kelvra-admin upgrade gives an older database the same.
CREATE TABLE IF NOT EXISTS kelvra.Kelvra_Store (
  StoreId varchar(36) NOT NULL PRIMARY KEY,
  CreatedAt timestamp(3) without time zone NOT NULL
);
CREATE TABLE IF NOT EXISTS kelvra.Kelvra_Backups (
  id serial PRIMARY KEY,
  MadeAt timestamp(3) without time zone NOT NULL,
  Folder text NOT NULL,
  ManifestHash varchar(64),
  Verified boolean NOT NULL DEFAULT false
);
INSERT INTO kelvra.Kelvra_Store (StoreId, CreatedAt)
  SELECT gen_random_uuid()::text, localtimestamp WHERE NOT EXISTS (SELECT 1 FROM kelvra.Kelvra_Store);
UPDATE kelvra.Kelvra_Schema_Version SET Version = 7;
