/*
 * Builds the text keys that name messages on the bus. A text message's key is "{str}" followed by
 * its lowercased name. A typed message's key is its interface's lowercased registry GUID followed
 * by the lowercased message name. GUID text is checked before use and, once
 * InitializeInterfaceKeyCache has installed the process-wide cache, is remembered per type
 * description; without the cache it is checked on every call.
 */
#include "bus/message_key.h"

#include <array>
#include <atomic>

#include "bus/exception.h"

namespace tavrel::bus {
namespace {

// Atomic so install and removal swap it whole; null before InitializeInterfaceKeyCache and after
// FinalizeInterfaceKeyCache.
std::atomic<TInterfaceKeyCache*> GInterfaceKeyCache{nullptr};

bool IsHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Registry form: braces, 32 hexadecimal digits in groups of 8-4-4-4-12 joined by hyphens.
bool IsRegistryGuid(std::string_view AText) {
    // Offsets of the hyphens within the braced text: 1+8=9, 9+1+4=14, then 19 and 24; 38 = 2
    // braces + 32 digits + 4 hyphens.
    constexpr std::array<std::size_t, 4> hyphens{9, 14, 19, 24};
    if (AText.size() != 38 || AText.front() != '{' || AText.back() != '}') {
        return false;
    }
    // Runs over indices 1 to 36, leaving the braces already checked.
    for (std::size_t i = 1; i + 1 < AText.size(); ++i) {
        const bool hyphen = i == hyphens[0] || i == hyphens[1] || i == hyphens[2] || i == hyphens[3];
        if (hyphen ? AText[i] != '-' : !IsHex(AText[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string TypeName(const TTypeInfo& AType) {
    std::string name(AType.Name);
    // Strip namespaces of a plain name; template names are kept whole.
    if (name.find('<') == std::string::npos) {
        const auto colon = name.rfind("::");
        if (colon != std::string::npos) {
            name.erase(0, colon + 2);
        }
    }
    return name;
}

std::string LowerCase(std::string_view AText) {
    std::string result(AText);
    for (char& c : result) {
        if (c >= 'A' && c <= 'Z') {
            // ASCII letters only; every other byte is kept, so the result never depends on the
            // locale.
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return result;
}

std::string TextMessageKey(std::string_view AMessageName) {
    return "{str}" + LowerCase(AMessageName);
}

std::string InterfaceGuidText(const TTypeInfo& AType) {
    if (!AType.HasGuid || !IsRegistryGuid(AType.Guid)) {
        throw Exception("Cannot possible to get the guid of \"" + TypeName(AType) + "\"");
    }
    // Lowercased so that "{39CF...}" and "{39cf...}" give the same key.
    return LowerCase(AType.Guid);
}

std::string TInterfaceKeyCache::GuidText(const TTypeInfo& AType) {
    {
        const std::lock_guard guard(FLock);
        const auto found = FKeys.find(&AType);
        if (found != FKeys.end()) {
            return found->second;
        }
    }
    // Computed outside the lock; another thread may store the same text meanwhile.
    std::string text = InterfaceGuidText(AType);
    const std::lock_guard guard(FLock);
    // Keyed by the description's address, which TypeInfoOf makes one per type; a racing thread
    // only writes the same text again.
    FKeys[&AType] = text;
    return text;
}

void InitializeInterfaceKeyCache() {
    auto* fresh = new TInterfaceKeyCache();
    // A second call replaces the cache and deletes the old one.
    delete GInterfaceKeyCache.exchange(fresh);
}

void FinalizeInterfaceKeyCache() {
    delete GInterfaceKeyCache.exchange(nullptr);
}

TInterfaceKeyCache* InterfaceKeyCache() {
    return GInterfaceKeyCache.load();
}

std::string TypedMessageKey(const TTypeInfo& AType, std::string_view AMessageName) {
    TInterfaceKeyCache* cache = InterfaceKeyCache();
    // Throws when the type has no GUID or it is malformed.
    std::string key = cache != nullptr ? cache->GuidText(AType) : InterfaceGuidText(AType);
    key += LowerCase(AMessageName);
    return key;
}

}  // namespace tavrel::bus
