// The registration data file as the desktop programs keep it (iris-brantor.dat): the list of registrations,
// each record bound to the installation's secret and to its save, the file to its record count (see
// data_recorder.h), with its Windows id and password enciphered under the text key, the password bound to
// that id, and the id bound to the record's own id (Usr_ID), so that neither a record nor its enciphered
// credentials can be changed, moved or swapped unnoticed.
//
// The text key is made from the installation's secret (IRIS_Util::Get_Seed). A holder of a record's
// enciphered Win_UID and Win_UPW (the loopback peer receives them as stored) deciphers them with that secret
// alone: first the id, then the password with that id as the associated data (Decrypt below).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "bridge/iris_records.h"
#include "platform/btlib/aes_256.h"

namespace BT_Lib {
namespace IRIS {

// An id and its password, in clear or enciphered (Win_UID and Win_UPW, or Sys_UID and Sys_UPW).
struct S_Credentials {
    NullableSecret Id;
    NullableSecret Password;
};

// What a load of the registration file found.
struct S_Registration_Load {
    // The records that passed every check (read, checked, converted, credentials deciphered), in file order.
    std::vector<S_IRIS_Info> Records;
    // One line per refusal, in file order: why the file could not be read ("owned by another user (uid
    // 1000)", "no text key: ...", "cut off in its header (20 of 56 bytes)"), a record and why it was refused
    // ("record 2: credentials do not decipher: ...", "record 3 (byte 900): from another save ..."), or
    // that the file does not hold the records its header counts. Never key material or plain text.
    std::vector<std::string> Problems;
    // How many of Records came before the first refusal (all of them when there was none).
    std::size_t Before_First_Problem = 0;
    // No file at all: an empty list, and no problem.
    bool Missing = false;
    // Why the file as a whole could not be read (no text key, not a regular file, others may write it, its
    // header ...), also in Problems; empty when it was opened and only records of it were refused.
    std::string File_Problem;

    // True when every record of the file loaded.
    bool Complete() const { return Problems.empty(); }
};

class Registration_File {
public:
    // The text key made from the installation's secret, asked for with the caller's fixed selector
    // (IRIS_Util::Get_Seed). Raises Platform::Btlib::CBtlibError ("no text key: <why>") when there is no
    // usable secret.
    static Platform::Btlib::AES_256::CKey Text_Key(const std::string& seedName, int seedCode);

    // Enciphers an id and its password: the id without associated data, so that whoever holds the key
    // deciphers it from a loopback message alone, and the password with that id (empty for a null id) as
    // associated data, so that it deciphers only beside its own id. Null stays null. Raises CBtlibError when
    // the cipher fails.
    static S_Credentials Encrypt(const NullableText& id, const NullableText& password,
                                 const Platform::Btlib::AES_256::CKey& key);

    // Deciphers a pair Encrypt made; null for a null or empty text. Raises CBtlibError for anything that
    // does not decipher under the key (damage, another installation, a password taken from beside another
    // id). Whether the id is the record's own is the caller's check (Load makes it).
    static S_Credentials Decrypt(const NullableText& id, const NullableText& password,
                                 const Platform::Btlib::AES_256::CKey& key);

    // Reads the file at `path` with the text key of `seedName`/`seedCode`: the file is checked
    // (Data_Recorder: owner and mode, its header, the count of its records) and every record too (the keyed
    // check, its save, its place), converted, and its Win_UID and Win_UPW deciphered (then wiped), the id
    // having to be the record's own Usr_ID (a record without an enciphered id passes this step); a record
    // that fails any step is refused with its reason and the reading goes on. Without a usable text key
    // nothing loads: that is Missing only when neither the secret nor the file is there ("no such file");
    // any other reason (a secret or a folder the user may not read) is a problem. Problems do not name the
    // data file: the caller does. Never raises for what the file holds.
    static S_Registration_Load Load(const std::string& path, const std::string& seedName, int seedCode);

    // Writes `list` as the whole file (record i with index i, the current time), each record checked under
    // the text key of `seedName`/`seedCode`; an empty list removes the file. False with a one-line
    // `reason` (the old file then stays as it was) when there is no usable text key, a record cannot be
    // converted, or the file cannot be written.
    static bool Save(const std::string& path, const std::vector<S_IRIS_Info>& list, const std::string& seedName,
                     int seedCode, std::string* reason = nullptr);
};

}  // namespace IRIS
}  // namespace BT_Lib
