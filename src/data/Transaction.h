#pragma once

#include <QString>

class Connection;

// One database transaction on a connection: rolled back on scope exit unless
// committed, so that an error between its statements leaves nothing behind.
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
};
