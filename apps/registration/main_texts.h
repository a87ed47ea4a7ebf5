// The texts of the registration window and of the registration program's start.
#pragma once

namespace IRIS_App {
namespace MainText {

constexpr const char* kTitle = "Corvane VEXTOR 윈도우10 로그온 홍채 등록 (v1.1)";
constexpr const char* kFontFamily = "맑은 고딕";
constexpr double kFontPoints = 12.0;

// Controls.
constexpr const char* kGroupTitle = "윈도우즈 사용자 정보 입력";
constexpr const char* kIdCaption = "윈도우즈 사용자 ID : ";
constexpr const char* kPasswordCaption = "윈도우즈 비밀번호 : ";
constexpr const char* kConfirmCaption = "비밀번호 확인 : ";
constexpr const char* kIrisCaption = "홍채 정보 : ";
constexpr const char* kOpen = "홍채 입력";
constexpr const char* kSave = "등록";
constexpr const char* kCheck = "검사";
constexpr const char* kDelete = "삭제";
constexpr const char* kClose = "닫기";

// txtIris.
constexpr const char* kIrisCaptured = "입력완료";
constexpr const char* kIrisRegistered = "등록완료";
constexpr const char* kIrisWaiting = "입력대기";

// The caption of every box the program's start shows.
constexpr const char* kErrorCaption = "홍채등록 - 오류";
// The second copy.
constexpr const char* kAlreadyRunning = " 홍채인증 프로그램이 이미 실행 중입니다. \r\n\r\n 종료합니다.";
// The one-copy lock file cannot be used (not a regular file, or the file system has no locks); the
// reason goes to standard error.
constexpr const char* kLockUnusable = " 중복 실행 방지용 잠금 파일(enlista.lock)을 사용할 수 없습니다. \r\n\r\n 종료합니다.";
// The installation's secrets could not be made (the reasons go to standard error).
constexpr const char* kSecretsMissing = " 설치 비밀 파일을 만들 수 없습니다. \r\n\r\n 종료합니다.";
// A secret of the installation is missing while registrations made under it exist. Between the
// pieces: the missing file's path, then the data file's path.
constexpr const char* kSecretLostOpen = " 등록정보를 읽는 데 필요한 키 파일이 없습니다: \r\n ";
constexpr const char* kSecretLostMiddle = "\r\n\r\n 키 파일을 복원하십시오. 처음부터 다시 등록하려면 등록정보 파일을 삭제하십시오: \r\n ";
constexpr const char* kSecretLostClose = "\r\n\r\n 새 키는 만들지 않았습니다. 종료합니다.";
// Ours: a secret of the installation exists but cannot be used (the template cipher settings: a link, open to
// others, not well formed, ...). Between the pieces: the file's path and the reason, "PATH: REASON".
constexpr const char* kSecretUnusableOpen = " 설치 비밀 파일을 사용할 수 없습니다: \r\n ";
constexpr const char* kSecretUnusableClose = "\r\n\r\n 종료합니다.";

// txtLog at start.
constexpr const char* kAdminListOpen = "등록된 ID는 {";
constexpr const char* kAdminListSeparator = ", ";
constexpr const char* kAdminListClose = "} 입니다";
constexpr const char* kWelcome =
    "홍채인증을 이용한 윈도우 로그온 등록 화면입니다.\r\n윈도우 ID의 비밀번호와 홍채정보를 입력한 후 \r\n'등록' 버튼을 "
    "클릭하십시오.\r\n";
constexpr const char* kUserRegistered = "의 홍채정보가 등록되어 있습니다.";  // after the user's name
constexpr const char* kReadError = "홍채 등록정보 읽기 오류.";

// Registering.
constexpr const char* kAlreadyStored =
    "이미 등록된 홍채정보가 있습니다. \r\n정보를 변경하려면 비밀번호나 홍채를 다시 입력 후\r\n'등록' 버튼을 클릭하세요";
constexpr const char* kEnterId = "윈도우 ID를 입력하세요";
constexpr const char* kEnterPassword = "윈도우 패스워드를 입력하세요";
constexpr const char* kPasswordsDiffer = "윈도우 패스워드가 일치하지 않습니다.";
constexpr const char* kEnterIris = "홍채정보를 입력하세요";
constexpr const char* kSavedChanged = "의 홍채정보가 수정되었습니다.";  // after the id saved, registered before
constexpr const char* kSavedNew = "의 홍채정보가 등록되었습니다.";      // after the id saved, new

// Verifying and deleting.
constexpr const char* kNothingRegistered = "등록된 홍채정보가 없습니다. \r\n먼저 홍채정보를 등록하십시오.";
constexpr const char* kChecking = "등록된 홍채정보와의 일치여부를 검사합니다";
constexpr const char* kNoIdToDelete = "삭제할 윈도우 ID가 존재하지 않습니다.";
constexpr const char* kIdNotRegistered = "등록된 윈도우 ID가 존재하지 않습니다.";
constexpr const char* kConfirmDelete = "의 등록정보를 삭제하시겠습니까?\r\n\r\n   홍채인증 확인 후 삭제됩니다.";  // after the id
constexpr const char* kConfirmDeleteCaption = "삭제 확인";
constexpr const char* kDeleted = "홍채정보가 삭제되었습니다.";

// Reports of the authentication window.
constexpr const char* kErrorReportPrefix = "오류";
constexpr const char* kIrisEntered = "홍채정보가 입력되었습니다.\r\n등록하려면 '등록'버튼을 클릭하십시오.";
constexpr const char* kMatched = "홍채정보가 일치합니다.";
constexpr const char* kNotMatched = "홍채정보가 일치하지 않습니다. \r\n재등록하십시오.";

// Failures this program reports beyond the ones above: a save that did not reach the disk, a save refused
// because the last load could not read every record, or could not use the file at all (the path and the
// reason follow), credentials that could not be enciphered, and an authentication window that could not be
// made.
constexpr const char* kSaveFailed = "홍채 등록정보를 저장하지 못했습니다. 기존 등록정보는 그대로 있습니다.";
constexpr const char* kSaveRefused =
    "읽지 못한 홍채 등록정보가 있어 저장하지 않습니다.\r\n등록정보 파일(iris-brantor.dat)을 확인하십시오.";
constexpr const char* kSaveRefusedFile = "홍채 등록정보 파일을 사용할 수 없어 저장하지 않습니다.";
constexpr const char* kCipherFailed = "윈도우 ID와 비밀번호를 암호화하지 못했습니다.";
constexpr const char* kAuthWindowFailed = "홍채인식 창을 열지 못했습니다.";

}  // namespace MainText
}  // namespace IRIS_App
