-- Catalogue Quorin: the personnel table of the neighbouring system; the program only reads it.
CREATE COLLATION IF NOT EXISTS public.kelvra_ci (provider = icu, locale = 'und-u-ks-level2', deterministic = false);
CREATE SCHEMA quorin;
CREATE TABLE quorin.Kelvra_FIO_DATA (
  TAB integer NOT NULL PRIMARY KEY,
  FIO varchar(150) COLLATE public.kelvra_ci,
  DEPARTMENT varchar(150) COLLATE public.kelvra_ci
);
