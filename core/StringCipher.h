#pragma once

// Reversible scrambling of texts and byte arrays with a 64-bit key: optional compression, an integrity
// field (CRC-16 or SHA-1), one random byte in front, and a byte-wise XOR with the key chained through the
// previous enciphered byte, behind a two-byte header (version 0x03, flags).
//
// This is obfuscation, not encryption: the transform is trivially reversible by anyone who sees a few
// ciphertexts, and the integrity field only detects accidental or naive tampering. Nothing secret may rely
// on it. The class has no built-in key and must never get one; the caller supplies every key.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

class StringCipher {
public:
    enum CompressionMode { CompressAuto = 0, CompressAlways = 1, CompressNever = 2 };
    enum ProtectionMode { ProtectNone = 0, ProtectChecksum = 1, ProtectHash = 2 };
    enum Error { NoError = 0, NoKey = 1, BadVersion = 2, IntegrityFailed = 3 };

    // Without a key every operation fails with NoKey until assignKey is called (any key, 0 included).
    StringCipher() = default;
    explicit StringCipher(std::uint64_t key) { assignKey(key); }

    void assignKey(std::uint64_t key);
    std::uint64_t key() const { return key_; }

    void setCompressionMode(CompressionMode mode) { compressionMode_ = mode; }
    CompressionMode compressionMode() const { return compressionMode_; }
    void setProtectionMode(ProtectionMode mode) { protectionMode_ = mode; }
    ProtectionMode protectionMode() const { return protectionMode_; }

    // The outcome of the last encipher or decipher call.
    Error lastError() const { return lastError_; }

    // Each returns the ciphertext, or an empty result on failure. Texts are encoded as UTF-8; the base64
    // forms use the standard alphabet with padding.
    QByteArray encipherBytes(const QByteArray& plain);
    QByteArray encipherText(const QString& plain);
    QString encipherTextToBase64(const QString& plain);
    QString encipherBytesToBase64(const QByteArray& plain);

    // Each returns the plaintext, or an empty result on failure (see lastError). Texts are decoded as UTF-8
    // up to the first zero byte.
    QByteArray decipherBytes(const QByteArray& cipher);
    QByteArray decipherBase64ToBytes(const QString& cipher);
    QString decipherBase64ToText(const QString& cipher);
    QString decipherBytesToText(const QByteArray& cipher);

private:
    void deriveKeyBytes();
    bool checkIntegrity(char flags, QByteArray& payload) const;

    std::uint64_t key_ = 0;
    std::vector<char> keyBytes_; // least significant byte first; empty until a key is assigned
    CompressionMode compressionMode_ = CompressAuto;
    ProtectionMode protectionMode_ = ProtectChecksum;
    Error lastError_ = NoError;
};
