#pragma once

#include <QString>

// What the login window is asked and what it answers.
struct LoginRequest {
    QString where;      // the server as the clerk knows it: "127.0.0.1:5432, база kelvra"
    QString login;      // shown filled in
    QString reason;     // why it asks again: the server's refusal; empty the first time
    bool remember = false;   // «Запомнить» ticked at first
};

struct LoginAnswer {
    QString login;
    QString password;
    bool remember = false;
};
