-- Catalogue Production: published builds of the office's programs.
CREATE COLLATION IF NOT EXISTS public.kelvra_ci (provider = icu, locale = 'und-u-ks-level2', deterministic = false);
CREATE SCHEMA production;
CREATE TABLE production.Prog_Update (
  Prog_Name bpchar COLLATE public.kelvra_ci NOT NULL CHECK (char_length(Prog_Name) <= 50),
  Prog_ver varchar(50),
  Prog_Exe bytea
);
