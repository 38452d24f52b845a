// Named log categories; finished lines go to the host's log callback.
#pragma once

#include <cstdarg>
#include <set>
#include <string>

namespace temvo::log {

using Level = int;

class Category;

// The handle every call site logs through; the owning category fills in its operations.
class That {
public:
    using GetLevelFn = Level (*)(const Category*);
    using CheckLevelFn = bool (*)(const Category*, Level);
    using LogfAFn = void (*)(const Category*, Level, const char*, va_list);
    using LogfWFn = void (*)(const Category*, Level, const wchar_t*, va_list);

    virtual ~That() = default;

    // Formats and passes the message on; the caller has already tested the level.
    void Logf(Level level, const char* format, ...) const __attribute__((format(printf, 3, 4)));

    GetLevelFn getLevel = nullptr;
    CheckLevelFn checkLevel = nullptr;
    LogfAFn logfA = nullptr;
    LogfWFn logfW = nullptr;
    const Category* owner = nullptr;
};

class Category : public That {
public:
    Category(const char* identifier, const char* name, int number);
    Category(const std::string& identifier, const char* name, int number);
    ~Category() override;
    Category(const Category&) = delete;
    Category& operator=(const Category&) = delete;

    bool Enabled(Level n) const { return level >= n; }

    Level level = 7;
    std::string identifier;
    std::string name;
    std::set<Category*> subCategories;
    int number;
};

// The exchangeable sink behind every category.
class Interface {
public:
    virtual ~Interface() = default;
    int (*GetVersion)(Interface*) = nullptr;
    void (*Log)(const Category*, Level, const char*) = nullptr;
    void (*Register)(Category*&, Category*) = nullptr;
    void (*Unregister)(Category*&, Category*) = nullptr;
};

class NullImplementation : public Interface {
public:
    NullImplementation();
};

// Passes every line to the Java host.
class TemvoImplementation : public Interface {
public:
    TemvoImplementation();
};

Level GetLevel$Category(const Category* category);
bool CheckLevel$Category(const Category* category, Level level);
void LogfA$Category(const Category* category, Level level, const char* format, va_list arguments);
void LogfW$Category(const Category* category, Level level, const wchar_t* format, va_list arguments);
Interface* temvo_log$GetInstance();

extern Interface* instance;
extern NullImplementation null_instance;
extern Category emu, hal, lle, hle, ge;

} // namespace temvo::log

// Every engine message goes through the ge category; nothing is formatted unless the level lets it through.
#define GE_LOG(level, ...)                                                  \
    do {                                                                    \
        if (::temvo::log::ge.Enabled(level)) [[unlikely]]                   \
            ::temvo::log::ge.Logf((level), __VA_ARGS__);                    \
    } while (0)
