#pragma once

#include <QString>

// The Qt SQL drivers and the ODBC driver the engines need come in packages of
// their own, which a minimal installation may leave out. A missing one is
// named with the package that brings it, instead of Qt's "Driver not loaded".
namespace SqlDrivers {

// "Не установлен драйвер ODBC для Qt: установите пакет libqt6sql6-odbc";
// for a driver name it does not know, the name itself.
QString missingText(const QString &qtDriver);

// Throws DbError(missingText(qtDriver)) when Qt cannot load the driver.
void require(const QString &qtDriver);

// When the ODBC driver manager could not find or load the ODBC driver itself
// (FreeTDS, package tdsodbc): what to install; otherwise empty.
QString missingOdbcDriverText(const QString &odbcDriver, const QString &odbcError);

// Before anything is asked of the clerk: throws DbError naming the package when
// the ODBC driver is certainly not installed (its library file is gone, or a
// driver name no unixODBC registry lists). Nothing is checked on Windows.
void requireOdbcDriver(const QString &odbcDriver);

} // namespace SqlDrivers
