#pragma once

#include <QByteArray>

// The cipher of the preferences file: XChaCha20 whose key and nonce come from the given key
// through BLAKE2b, one context per layer. It keeps lengths: the output is as long as the input.
namespace gBrindlewickGlobals {

enum class CypherLayer {
    FileKey, // the file key, enciphered with the master key
    Body, // the records, enciphered with the file key
};

QByteArray BrindlewickCypherEncode(
    const QByteArray& data, const QByteArray& key, CypherLayer layer);
QByteArray BrindlewickCypherDecode(
    const QByteArray& data, const QByteArray& key, CypherLayer layer);

// A new file key: 16 characters, each one of the 26 codes from 64 ("@") to 89 ("Y").
QByteArray makeFileKey();

} // namespace gBrindlewickGlobals
