#pragma once

#include <QString>

#include <optional>

// Where remembered passwords live: the desktop's keyring. An interface so that
// the sign-in can be tried with a store the test scripts.
class PasswordStore {
public:
    virtual ~PasswordStore() = default;
    // The password kept under the key; nullopt when there is none or the keyring cannot be reached.
    virtual std::optional<QString> read(const QString &key) = 0;
    // Empty on success, else why it was not kept.
    virtual QString write(const QString &key, const QString &password) = 0;
    virtual void remove(const QString &key) = 0;
};

// The desktop's keyring through QtKeychain: Secret Service (GNOME Keyring,
// KWallet) on Linux, the Credential Manager on Windows. Never a plain file:
// without a keyring nothing is remembered. Each call waits for the keyring,
// which may ask the user to unlock it, for KeyringWaitMs at most.
class KeychainPasswordStore : public PasswordStore {
public:
    static constexpr const char *Service = "Kelvra";
    // How long a call waits for the keyring; then it counts as no password kept.
    static constexpr int KeyringWaitMs = 5000;

    std::optional<QString> read(const QString &key) override;
    QString write(const QString &key, const QString &password) override;
    void remove(const QString &key) override;
};
