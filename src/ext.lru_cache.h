// A least-recently-used cache that owns its objects.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <unordered_map>
#include <utility>

namespace ext {

template <class Key, class T, class Hash = std::hash<Key>>
class lru_cache {
public:
    explicit lru_cache(uint64_t capacity) : capacity(capacity), map(10) { map.max_load_factor(1.0f); }
    ~lru_cache()
    {
        while (!map.empty())
            evict();
    }
    lru_cache(const lru_cache&) = delete;
    lru_cache& operator=(const lru_cache&) = delete;

    // The object under key, now the most recently used one; null when the cache does not hold the key.
    T* find(const Key& key)
    {
        const auto entry = map.find(key);
        if (entry == map.end())
            return nullptr;
        recency.splice(recency.end(), recency, entry->second.second);
        return entry->second.first.get();
    }

    // Takes an object that the cache does not hold yet; when the cache is full, the least recently used object
    // goes first.
    T* insert(const Key& key, std::unique_ptr<T> object)
    {
        if (!map.empty() && map.size() >= capacity)
            evict();
        recency.push_back(key);
        T* const stored = object.get();
        map.emplace(key, std::make_pair(std::move(object), std::prev(recency.end())));
        return stored;
    }

    // Hands back the least recently used object, which the cache forgets. The cache must not be empty.
    std::unique_ptr<T> evict() { return erase(recency.front()); }

    // Hands back the object under key, which the cache forgets; null when the cache does not hold the key.
    std::unique_ptr<T> erase(const Key& key)
    {
        const auto entry = map.find(key);
        if (entry == map.end())
            return nullptr;
        std::unique_ptr<T> object = std::move(entry->second.first);
        recency.erase(entry->second.second);
        map.erase(entry);
        return object;
    }

    uint64_t size() const { return map.size(); }
    bool empty() const { return map.empty(); }

private:
    using Recency = std::list<Key>;

    uint64_t capacity;
    Recency recency;  // least recently used first
    std::unordered_map<Key, std::pair<std::unique_ptr<T>, typename Recency::iterator>, Hash> map;
};

} // namespace ext
