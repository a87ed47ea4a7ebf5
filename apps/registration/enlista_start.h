// The registration program's start: one copy per installation, the installation's own secrets made
// before any engine is opened, then the registration window. The registration driver (tools/) starts the
// same way.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "apps/registration/frm_main.h"
#include "apps/registration/single_instance.h"

namespace IRIS_App {

// Where the program keeps its files; each empty entry takes the installation's own.
struct S_Enlista_Setup {
    // Folder of the lock file and the registration data file; empty: the installation's state folder.
    std::string stateFolder;
    // The template cipher settings the engine reads; empty: Template_Settings_Path().
    std::string templateSettingsPath;
    // The window's services (its stateFolder is set from the one above).
    S_Main_Services window;
};

// template-cipher.cfg in the state folder named beside the engine library the bridge is linked with (where
// the engine reads it); empty, with the reason (optional), when none is named there.
std::string Template_Settings_Path(std::string* reason = nullptr);

// Makes the secrets an installation needs and does not have yet, each with fresh random content and
// owner-only permissions: the text key's secret (IRIS_Util::Seed_File_Path) and the template cipher
// settings at `templateSettingsPath`. Copies an earlier start left under temporary names (where the file
// system has no unnamed files) are removed first. What is there is looked at first: when both exist
// nothing is drawn or written (a full disk does not stop the program), and existing files are never
// replaced (they are read, and refused if unsound, where they are used). While the registration data
// file `dataPath` exists, a missing secret is never made anew (every registration would become
// unreadable, or every eye be refused): each missing one is named, with what to do, through `problem`.
// False when a secret is lost that way or could not be made (each reported through `problem`); the
// program must not run then. `boxText` (optional) receives what the program's box says then: the lost
// secret and the data file with what to do, or MainText::kSecretsMissing.
bool Create_Installation_Secrets(const std::string& templateSettingsPath, const std::string& dataPath,
                                 const std::function<void(const std::string&)>& problem,
                                 std::string* boxText = nullptr);

// Removes what a save of the registration data file `dataPath` killed mid-way left beside it (see
// Platform::RemoveLeftoverTemporaryFiles), so that no copy of the registrations outlives the next start.
// Returns how many were removed.
int Remove_Save_Leftovers(const std::string& dataPath);

// What Run_Enlista returns (the program's exit status; -1 leaves the process as 255).
enum E_Enlista_Result : int {
    ENLISTA_CLOSED = 0,        // the window was closed
    ENLISTA_FAILED = 1,        // the state folder, its lock file, the installation's secrets, the toolkit or
                               // the window could not be made or used
    ENLISTA_SECOND_COPY = -1,  // another copy runs for this state folder
};

// How the registration program's start went.
struct S_Registration_Start {
    // Set when the program must end now with this status (its box shown, its reasons said).
    std::optional<E_Enlista_Result> end;
    // The state folder whose lock the program holds, when it goes on.
    std::string stateFolder;
};

// The registration program's start up to its window, one for enlista and the registration driver:
// 1. the state folder (`setup.stateFolder`, or the installation's), made at the first start; when it
//    cannot be, box MainText::kSecretsMissing, ENLISTA_FAILED;
// 2. template settings that are there (`setup.templateSettingsPath`, or Template_Settings_Path()) but that
//    the engine would refuse (a link, not a regular file, not owner-only, not well formed, ...): the line
//    "template cipher settings FILE refused: REASON", box MainText::kSecretUnusableOpen FILE: REASON
//    MainText::kSecretUnusableClose, ENLISTA_FAILED (every capture would fail for want of a template);
//    they are only read, and nothing is made or taken before;
// 3. the one-copy lock enlista.lock in the state folder, taken into `lock` (held until `lock` goes): held by another
//    copy, box MainText::kAlreadyRunning, ENLISTA_SECOND_COPY; a lock file that cannot be used (not a
//    regular file, or opening or locking it fails otherwise, a file system without locks included), the
//    line "cannot take the one-copy lock FILE: REASON", box MainText::kLockUnusable, ENLISTA_FAILED, so that
//    two copies never run unguarded and overwrite each other's saves;
// 4. Remove_Save_Leftovers for the data file there;
// 5. Create_Installation_Secrets (with the template settings' path of step 2); when it fails, its box,
//    ENLISTA_FAILED.
// Nothing of a later step happens after a refusal: no secret is made and no camera opened without the lock.
// Each line goes through `problem`, each box through MessageBox::Show (caption "홍채등록 - 오류", error icon).
S_Registration_Start Start_Registration(CInstanceLock& lock, const S_Enlista_Setup& setup,
                                        const std::function<void(const std::string&)>& problem);

// The program: the toolkit (started when it is not; the calling thread is the window's thread), then
// Start_Registration (its status when it ends there), then the registration window with `args` until it
// closes (ENLISTA_CLOSED). SIGTERM closes the window. ENLISTA_FAILED when the toolkit or the window cannot
// be made (without a display, before anything is made). Each box also goes to standard error and, where
// nobody can answer it, does not wait (see MessageBox::Show), so every end comes without a person.
int Run_Enlista(const std::vector<std::string>& args, S_Enlista_Setup setup = {});

}  // namespace IRIS_App
