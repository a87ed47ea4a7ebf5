/* The template cipher settings a program chooses for the engine library in its process.
 *
 * The engine enciphers every template with the installation's key, read from template-cipher.cfg in the
 * installation's state folder, which only root can read. A program that runs as another user (or wants
 * other settings) defines this object, with C linkage, in the program itself, and sets it before its first
 * engine call; the engine library finds it when it is loaded:
 *
 *     #include <iris_template_settings.h>
 *     IrisTemplateSettingsChoice iris_template_settings_choice = {"/home/me/template-cipher.cfg", 0};
 *
 * The named file is read as the installation's is: a regular file (not a link) owned by the program's
 * effective user or root, neither readable nor writable by group or others, with one line
 * "key = <64 hex digits>" and one "iv = <32 hex digits>". A missing or unsound file is refused, and then
 * every template call fails; the engine says why on standard error. There is no fall-back to any other key.
 */
#ifndef IRIS_TEMPLATE_SETTINGS_H
#define IRIS_TEMPLATE_SETTINGS_H

#ifdef __cplusplus
extern "C" {
#endif

struct IrisTemplateSettingsChoice {
    /* Non-null: this settings file instead of the state folder's. */
    const char* settingsFile;
    /* Non-zero, with no file named: the built-in test key, which suits tests only (never an installation). */
    int builtInTestKey;
};
#ifndef __cplusplus
typedef struct IrisTemplateSettingsChoice IrisTemplateSettingsChoice;
#endif

extern IrisTemplateSettingsChoice iris_template_settings_choice;

#ifdef __cplusplus
}
#endif

#endif /* IRIS_TEMPLATE_SETTINGS_H */
