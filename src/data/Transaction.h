#pragma once

#include <QString>

class Connection;

// One database transaction on a connection: rolled back on scope exit unless
// committed, so that an error between its statements leaves nothing behind.
// Every transaction of the program writes, so the embedded store's write lock
// is taken at its start, waiting up to the connection timeout for another
// program that holds it; a deferred BEGIN would read first and then fail at
// once on its first write when someone else wrote meanwhile.
class Transaction {
public:
    explicit Transaction(Connection &connection);   // throws DbError
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    void commit();   // throws DbError; the transaction is then rolled back
    void rollback();

private:
    Connection &m_connection;
    bool m_open = false;
    bool m_plainSql = false;   // begun, committed and rolled back by statements of its own
};
