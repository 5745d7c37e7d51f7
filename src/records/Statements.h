// Statement texts exactly as sent, comment lines and blank lines included.
// Edit with care: other workstations and the server rely on these texts.
#pragma once

namespace Statements {

// Documents from the last 720 days, since on SQL Server GETDATE()-720 subtracts days, whose type
// belongs to the group 'Kelvra'. The filter on GroupName drops documents without a type, whose
// GroupName is null. Newest key first.
inline constexpr const char *qryADOMain = R"sql(SELECT
  dbo.Kelvra_Prikaz_Main.id,
  dbo.Kelvra_Prikaz_Main.Number,
  dbo.Kelvra_Prikaz_Main.Page_Number,
  dbo.Kelvra_Prikaz_Main.DT,
  dbo.Kelvra_Prikaz_Main.Importance,
  -- dbo.Kelvra_Prikaz_Main.Scan,
  dbo.Kelvra_Prikaz_Main.id_type
FROM
  dbo.Kelvra_Prikaz_Main
  left join dbo.Kelvra_Prikaz_Types Typ on (Typ.id = id_type)
  left join dbo.Kelvra_Prikaz_Categories Cat on (Typ.idCategory = Cat.IdCategory)
  left join dbo.Kelvra_Prikaz_Groups Gro on (Gro.IdGroup = Cat.IdGroup)
WHERE
  dbo.Kelvra_Prikaz_Main.DT>GETDATE()-720
  and Gro.GroupName = 'Kelvra'
--  MONTH(dbo.Kelvra_Prikaz_Main.DT) = MONTH(GETDATE())
ORDER BY
  dbo.Kelvra_Prikaz_Main.id DESC,
  dbo.Kelvra_Prikaz_Main.DT DESC,
  dbo.Kelvra_Prikaz_Main.Number DESC)sql";

// An exact match on Number, limited to the 'Секретарь' group, with the latest date first.
inline constexpr const char *qryADOFindNbr = R"sql(SELECT
  dbo.Kelvra_Prikaz_Main.id,
  dbo.Kelvra_Prikaz_Main.Number,
  dbo.Kelvra_Prikaz_Main.Page_Number,
  dbo.Kelvra_Prikaz_Main.DT,
  dbo.Kelvra_Prikaz_Main.Importance,
--  dbo.Kelvra_Prikaz_Main.Scan,
  dbo.Kelvra_Prikaz_Main.id_type
FROM
  dbo.Kelvra_Prikaz_Main
  left join dbo.Kelvra_Prikaz_Types Typ on (Typ.id = id_type)
  left join dbo.Kelvra_Prikaz_Categories Cat on (Typ.idCategory = Cat.IdCategory)
  left join dbo.Kelvra_Prikaz_Groups Gro on (Gro.IdGroup = Cat.IdGroup)
WHERE
   dbo.Kelvra_Prikaz_Main.Number = :pNumber
   and Gro.GroupName = 'Секретарь'
ORDER BY
  dbo.Kelvra_Prikaz_Main.DT DESC
)sql";

// Both bounds are strict, so a document dated exactly pDT1 or pDT2 is not returned.
inline constexpr const char *qryADOFindDT = R"sql(SELECT 
  dbo.Kelvra_Prikaz_Main.id,
  dbo.Kelvra_Prikaz_Main.Number,
  dbo.Kelvra_Prikaz_Main.Page_Number,
  dbo.Kelvra_Prikaz_Main.DT,
  dbo.Kelvra_Prikaz_Main.Importance,
--  dbo.Kelvra_Prikaz_Main.Scan,
  dbo.Kelvra_Prikaz_Main.id_type
FROM
  dbo.Kelvra_Prikaz_Main
  left join dbo.Kelvra_Prikaz_Types Typ on (Typ.id = id_type)
  left join dbo.Kelvra_Prikaz_Categories Cat on (Typ.idCategory = Cat.IdCategory)
  left join dbo.Kelvra_Prikaz_Groups Gro on (Gro.IdGroup = Cat.IdGroup)
WHERE
   dbo.Kelvra_Prikaz_Main.DT > :pDT1 and dbo.Kelvra_Prikaz_Main.DT < :pDT2
   and Gro.GroupName = 'Секретарь'
ORDER BY
  dbo.Kelvra_Prikaz_Main.DT DESC,
  dbo.Kelvra_Prikaz_Main.Number DESC)sql";

// No id column is written: the store assigns the key.
inline constexpr const char *qryADOInsert = R"sql(INSERT INTO dbo.Kelvra_Prikaz_Main(id_type, Number, Page_Number, DT, Importance)
VALUES (:id_type, :Number, :Page_Number, :DT, :Importance);)sql";

inline constexpr const char *qryADODel = R"sql(DELETE FROM dbo.Kelvra_Prikaz_Main
WHERE id = :id)sql";

// A document's pages in page-number order. Because of the inner join, nothing comes back once the
// document row is gone.
inline constexpr const char *qryADOScan = R"sql(SELECT 
--  dbo.Kelvra_Prikaz_Main.id,
 dbo.Kelvra_Prikaz_Scans.id,
 dbo.Kelvra_Prikaz_Scans.id_doc,
  dbo.Kelvra_Prikaz_Scans.DocPageNo,
  dbo.Kelvra_Prikaz_Scans.DocScan
FROM
  dbo.Kelvra_Prikaz_Main
  INNER JOIN dbo.Kelvra_Prikaz_Scans ON (dbo.Kelvra_Prikaz_Main.id = dbo.Kelvra_Prikaz_Scans.id_doc)
WHERE
  dbo.Kelvra_Prikaz_Main.id = :pID
ORDER BY
  dbo.Kelvra_Prikaz_Scans.DocPageNo)sql";

// Without GROUP BY this always returns one row. It gives 0 when the document has no pages, and it
// counts only pages with a non-null DocPageNo.
inline constexpr const char *qryADODocPageNo = R"sql(SELECT
--  dbo.Kelvra_Prikaz_Main.id,
  COUNT(dbo.Kelvra_Prikaz_Scans.DocPageNo) as CountPageNo
FROM
  dbo.Kelvra_Prikaz_Main
  INNER JOIN dbo.Kelvra_Prikaz_Scans ON (dbo.Kelvra_Prikaz_Main.id = dbo.Kelvra_Prikaz_Scans.id_doc)
WHERE
  dbo.Kelvra_Prikaz_Main.id = :pID)sql";

// The page number is supplied by the caller, not computed by the store.
inline constexpr const char *qryADOInsertScan = R"sql(INSERT INTO dbo.Kelvra_Prikaz_Scans(id_doc, DocPageNo, DocScan)
VALUES (:id_doc, :DocPageNo, :DocScan);)sql";

// Where the store gives values back with the INSERT (PostgreSQL): the page is
// numbered by its document's pages counted in the same statement, after the
// counter's UPDATE has taken the document's row; the key and number come back
// with it, and the pages it counted (key:number, by key), so that a list of
// them can tell whether it still holds the same ones.
inline constexpr const char *qryADOInsertScanNumbered = R"sql(WITH Pages AS (
  SELECT
    COUNT(dbo.Kelvra_Prikaz_Scans.DocPageNo) AS CountPageNo,
    string_agg(CAST(dbo.Kelvra_Prikaz_Scans.id AS varchar) || ':' || COALESCE(CAST(dbo.Kelvra_Prikaz_Scans.DocPageNo AS varchar), ''),
               ',' ORDER BY dbo.Kelvra_Prikaz_Scans.id) AS PagesBefore
  FROM dbo.Kelvra_Prikaz_Scans
  WHERE dbo.Kelvra_Prikaz_Scans.id_doc = :pID)
INSERT INTO dbo.Kelvra_Prikaz_Scans(id_doc, DocPageNo, DocScan)
SELECT :id_doc, Pages.CountPageNo + 1, :DocScan FROM Pages
RETURNING id, DocPageNo, (SELECT PagesBefore FROM Pages) AS PagesBefore)sql";

// Renumbers a single page, found by its own key.
inline constexpr const char *qryADODcPageNoModyfi = R"sql(UPDATE dbo.Kelvra_Prikaz_Scans
SET DocPageNo=:NewPageNo
WHERE id = :id)sql";

// Deletes a single page by its key, leaving the document's counter untouched.
inline constexpr const char *qryADOScanDelete = R"sql(DELETE  dbo.Kelvra_Prikaz_Scans
WHERE  dbo.Kelvra_Prikaz_Scans.id = :id)sql";

// Raised and lowered by the store, not written from a count a window read:
// two workstations changing one document's pages at once each count.
inline constexpr const char *qryADOPageCountUpdate = R"sql(UPDATE dbo.Kelvra_Prikaz_Main
SET Page_Number=COALESCE(Page_Number, 0)+:Page_Change
WHERE id = :id)sql";

// Reads back the document's page counter, for example after qryADOPageCountUpdate.
inline constexpr const char *qryPageCounter = R"sql(SELECT Page_Number
FROM dbo.Kelvra_Prikaz_Main
WHERE id = :id)sql";

// The document that a page, found by its key, belongs to.
inline constexpr const char *qryPageDocument = R"sql(SELECT id_doc
FROM dbo.Kelvra_Prikaz_Scans
WHERE id = :id)sql";

// Document types with their category and group names, limited to the 'Kelvra' group.
inline constexpr const char *qwrModtypes = R"sql(SELECT 
  Typ.id,
  Typ.d_type,
  Typ.idCategory,
  Typ.t_Importance,
  Cat.CategoryName,
  Gro.GroupName
FROM
  dbo.Kelvra_Prikaz_Types Typ
  left join dbo.Kelvra_Prikaz_Categories Cat on (Typ.idCategory = Cat.IdCategory)
  left join dbo.Kelvra_Prikaz_Groups Gro on (Gro.IdGroup = Cat.IdGroup)
WHERE
  Gro.GroupName = 'Kelvra')sql";

// The category key is bound under the name :Importance and the type name under :Type.
inline constexpr const char *qryADOTypeInsert = R"sql(INSERT INTO dbo.Kelvra_Prikaz_Types(IdCategory, d_type)
VALUES (:Importance, :Type);)sql";

inline constexpr const char *qryADODelType = R"sql(DELETE FROM dbo.Kelvra_Prikaz_Types
WHERE id = :id)sql";

// A type's list records whose DateIN falls within the last 210 days, joined with personnel data by
// TabNo = TAB. A number that has no personnel row still appears, with null personnel fields.
inline constexpr const char *qryADOFlurView = R"sql(SELECT *
FROM
  dbo.Kelvra_Poly_Main a
  LEFT JOIN Quorin.dbo.Kelvra_FIO_DATA b ON (a.TabNo = b.TAB)
WHERE
  a.id_type=:id_type
  AND a.DateIN >= GETDATE()-210
ORDER BY
  a.TabNo)sql";

// Only the type, the personnel number and the date are written.
inline constexpr const char *qryADOFlurAdd = R"sql(INSERT INTO dbo.Kelvra_Poly_Main(id_type, TabNo, DateIN)
VALUES (:id_type, :TabNo, :DateIN);)sql";

// Counts the records with this type, month and number. A result above 0 means the record is
// already stored.
inline constexpr const char *qryADOFlurCheckExist = R"sql(SELECT 
  COUNT(dbo.Kelvra_Poly_Main.TabNo) as TabExist
FROM
  dbo.Kelvra_Poly_Main
WHERE
  dbo.Kelvra_Poly_Main.id_type=:id_type AND 
  dbo.Kelvra_Poly_Main.DateIN=:DateIN AND
  dbo.Kelvra_Poly_Main.TabNo=:TabNo
)sql";

// Fetches the record matched by the same three values as qryADOFlurCheckExist, giving its id for
// the debt update.
inline constexpr const char *qryADOPrevTabCheck = R"sql(SELECT *
FROM
  dbo.Kelvra_Poly_Main a
WHERE
  a.id_type=:id_type AND
  a.TabNo=:TabNo AND
  a.DateIN=:DateIN
ORDER BY
  a.DateIN DESC)sql";

// The debt is raised by the store: two workstations raising one record at
// once raise it twice. An empty debt stays empty, as before.
inline constexpr const char *qryADOFlurPrevUpdate = R"sql(UPDATE dbo.Kelvra_Poly_Main
SET DateIN=:DateIN, Deb=Deb+1
WHERE
 dbo.Kelvra_Poly_Main.id=:id)sql";

// Deletes one list record by its key.
inline constexpr const char *qryADOFlurRecordDel = R"sql(DELETE FROM dbo.Kelvra_Poly_Main
WHERE id = :id)sql";

// Adds a list type with its importance and name.
inline constexpr const char *qryADOPolyTypeInsert = R"sql(INSERT INTO dbo.Kelvra_Poly_Types(Type_Importence, Type_Name)
VALUES (:Type_Importence, :Type_Name);)sql";

// Deletes one list type by its key.
inline constexpr const char *qryADODelPolyType = R"sql(DELETE FROM dbo.Kelvra_Poly_Types
WHERE id = :id)sql";

// The stored name, version and executable for one program name.
inline constexpr const char *Prog_Update = R"sql(Select Prog_Name, Prog_ver, Prog_Exe
from Prog_Update
where Prog_Name = :Prog_Name)sql";

} // namespace Statements
