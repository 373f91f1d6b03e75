#include "PrefsCipher.h"

#include <sodium.h>

#include <stdexcept>

namespace gBrindlewickGlobals {

namespace {

using Context = unsigned char[crypto_generichash_blake2b_PERSONALBYTES];
constexpr Context kFileKeyContext
    = { 'H', 'o', 'p', 's', 'c', 'o', 'p', 'e', ' ', 'f', 'i', 'l', 'e', 'k', 'e', 'y' };
constexpr Context kBodyContext
    = { 'H', 'o', 'p', 's', 'c', 'o', 'p', 'e', ' ', 'p', 'r', 'e', 'f', 'b', 'o', 'd' };

void requireSodium()
{
    static const int ready = sodium_init();
    if (ready < 0)
        throw std::runtime_error("libsodium cannot start");
}

// The file has no room for a nonce, so the key and the nonce both come from the layer's key.
// In the file-key layer they are therefore the same in every file: that keystream hides only
// the file key, and the master key lies in the program anyway (which is why no secret is kept
// in this file). The body layer is keyed by the file key, made at random at every write, so
// two writes never encipher their bodies with the same keystream.
QByteArray xorKeystream(const QByteArray& data, const QByteArray& key, const Context& context)
{
    requireSodium();
    if (data.isEmpty())
        return {};
    unsigned char material[crypto_stream_xchacha20_KEYBYTES + crypto_stream_xchacha20_NONCEBYTES];
    static_assert(sizeof material <= crypto_generichash_blake2b_BYTES_MAX);
    crypto_generichash_blake2b_salt_personal(material, sizeof material,
        reinterpret_cast<const unsigned char*>(key.constData()),
        static_cast<unsigned long long>(key.size()), nullptr, 0, nullptr, context);
    QByteArray out(data.size(), Qt::Uninitialized);
    crypto_stream_xchacha20_xor(reinterpret_cast<unsigned char*>(out.data()),
        reinterpret_cast<const unsigned char*>(data.constData()),
        static_cast<unsigned long long>(data.size()), material + crypto_stream_xchacha20_KEYBYTES,
        material);
    sodium_memzero(material, sizeof material);
    return out;
}

const Context& contextOf(CypherLayer layer)
{
    return layer == CypherLayer::FileKey ? kFileKeyContext : kBodyContext;
}

} // namespace

QByteArray BrindlewickCypherEncode(const QByteArray& data, const QByteArray& key, CypherLayer layer)
{
    return xorKeystream(data, key, contextOf(layer));
}

QByteArray BrindlewickCypherDecode(const QByteArray& data, const QByteArray& key, CypherLayer layer)
{
    return xorKeystream(data, key, contextOf(layer));
}

QByteArray makeFileKey()
{
    requireSodium();
    QByteArray key(16, Qt::Uninitialized);
    for (char& c : key)
        c = static_cast<char>(64 + randombytes_uniform(26));
    return key;
}

} // namespace gBrindlewickGlobals
