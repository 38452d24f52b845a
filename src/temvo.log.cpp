/*
 * Carries formatted log lines from named categories to one sink, made on first use, that hands
 * each line and its category's number to the Java host's log callback. A category's constructor
 * fills its handle with the functions here, points owner at itself and registers. Logf formats
 * through the owner's logfA and passes the text to the sink. The shared instance pointer starts
 * null before any load-time object is built and is set by the first category constructed, so a
 * category can log once it exists.
 */
#include "temvo.log.h"

#include <cstdio>

#include "temvo.NativeCallbacks.h"

namespace temvo::log {

Interface* instance = nullptr;

namespace {

TemvoImplementation* temvoInterface = nullptr;

void registerCategory(Category& category)
{
    if (!instance)
        instance = temvo_log$GetInstance();
    // Register takes a pointer by reference, so a mutable copy of the owner is passed.
    Category* self = const_cast<Category*>(category.owner);
    instance->Register(self, nullptr);
}

} // namespace

NullImplementation::NullImplementation()
{
    GetVersion = [](Interface*) { return 0; };
    Log = [](const Category*, Level, const char*) {};
    Register = [](Category*&, Category*) {};
    Unregister = [](Category*&, Category*) {};
}

TemvoImplementation::TemvoImplementation()
{
    GetVersion = [](Interface*) { return 0; };
    Log = [](const Category* category, Level level, const char* text) {
        NativeCallbacks::log(category->number, level, text);
    };
    Register = [](Category*&, Category*) {};
    Unregister = [](Category*&, Category*) {};
}

Interface* temvo_log$GetInstance()
{
    if (!temvoInterface)
        temvoInterface = new TemvoImplementation;
    return temvoInterface;
}

Level GetLevel$Category(const Category* category) { return category->level; }

// A line passes when its level is at most the category's: at level 4, levels 2 and 4 pass and 5
// does not.
bool CheckLevel$Category(const Category* category, Level level) { return category->level >= level; }

void LogfA$Category(const Category* category, Level level, const char* format, va_list arguments)
{
    // vsnprintf never writes past the buffer: longer messages are cut.
    char buffer[1024];
    std::vsnprintf(buffer, sizeof buffer, format, arguments);
    instance->Log(category, level, buffer);
}

void LogfW$Category(const Category* category, Level, const wchar_t*, va_list)
{
    instance->Log(category, 2, "LogfW$Category unimplemented");
}

void That::Logf(Level level, const char* format, ...) const
{
    va_list arguments;
    va_start(arguments, format);
    logfA(owner, level, format, arguments);
    va_end(arguments);
}

Category::Category(const char* identifier, const char* name, int number)
    : identifier(identifier), name(name ? name : identifier), number(number)
{
    getLevel = GetLevel$Category;
    checkLevel = CheckLevel$Category;
    logfA = LogfA$Category;
    logfW = LogfW$Category;
    owner = this;
    registerCategory(*this);
}

Category::Category(const std::string& identifier, const char* name, int number)
    : Category(identifier.c_str(), name, number)
{
}

Category::~Category()
{
    // Only a category that owns its handle unregisters, matching what its constructor registered.
    if (owner == this) {
        Category* self = this;
        instance->Unregister(self, nullptr);
    }
}

} // namespace temvo::log
