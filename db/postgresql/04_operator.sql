-- The login the workstations use: reads and writes the program's tables, reads the
-- other two catalogues. The administrator creates the role first:
--   CREATE ROLE "Operator" LOGIN PASSWORD '...';
-- and runs this script (kelvra-admin init runs it when the role exists).
GRANT USAGE ON SCHEMA kelvra, quorin, production TO "Operator";
GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA kelvra TO "Operator";
GRANT USAGE ON ALL SEQUENCES IN SCHEMA kelvra TO "Operator";
GRANT SELECT ON ALL TABLES IN SCHEMA quorin, production TO "Operator";
