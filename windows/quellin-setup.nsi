; The Windows installer, quellin-setup.exe (scripts/build-windows.sh builds it
; with makensis -INPUTCHARSET UTF8 -DSTAGE=<the zip's folder> -DOUTFILE=...).
;
; Installs for the current user into a folder of that user (the service writes
; its database, logs and, when it updates, its own program file there), asks
; for the tenant, the shop code, the image folder and the port, and writes
; quellin.json from them. An installation over an earlier one keeps
; quellin.json, quellin.db, logs and images as they are. Silent rollout:
;   quellin-setup.exe /S /TENANT=1 /SHOP=S0001 /IMAGES=D:\抓拍图片 /PORT=8090
;                     [/NOAUTOSTART] [/NOSTART] [/D=C:\folder]
; (/D last, unquoted). A silent install with a wrong answer installs nothing
; and ends with status 3 (TENANT), 4 (SHOP), 5 (PORT) or 6 (IMAGES, or the
; folder cannot be made). The uninstaller keeps the data unless asked to remove
; it (in silent mode /REMOVEDATA).

; 64-bit, like the program it installs (and so that a Wine without 32-bit support runs it).
Target amd64-unicode
!include "MUI2.nsh"
!include "nsDialogs.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "WordFunc.nsh"
!include "WinMessages.nsh"

!ifndef STAGE
  !error "STAGE (the folder of the packaged files) must be given"
!endif
!ifndef OUTFILE
  !define OUTFILE "quellin-setup.exe"
!endif

!define APP_NAME "青岚快照服务"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\quellin"
!define SETTINGS_KEY "Software\quellin"
; The class of the service's hidden tray window, which ends the service in
; order when it is closed.
!define TRAY_WINDOW_CLASS "QuellinTrayOwner"

Name "${APP_NAME}"
OutFile "${OUTFILE}"
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\quellin"
InstallDirRegKey HKCU "${SETTINGS_KEY}" "InstallDir"
SetCompressor /SOLID lzma
ShowInstDetails show

Var TenantID
Var ShopCode
Var ImagePath
Var Port
Var AutoStart
Var StartNow
Var HasConfig
Var RemoveData
Var TenantField
Var ShopField
Var ImageField
Var PortField
Var AutoStartBox
Var RemoveDataBox
Var BadAnswer

!define MUI_ABORTWARNING
!define MUI_ICON "${STAGE}\quellin.ico"
!define MUI_UNICON "${STAGE}\quellin.ico"
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
Page custom SettingsPageCreate SettingsPageLeave
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
UninstPage custom un.DataPageCreate un.DataPageLeave
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"
!insertmacro MUI_LANGUAGE "English"

LangString SettingsTitle ${LANG_SIMPCHINESE} "门店设置"
LangString SettingsTitle ${LANG_ENGLISH} "Shop settings"
LangString SettingsSubtitle ${LANG_SIMPCHINESE} "这些设置写进 quellin.json，以后可以用记事本修改。"
LangString SettingsSubtitle ${LANG_ENGLISH} "These go into quellin.json; Notepad can change them later."
LangString TenantLabel ${LANG_SIMPCHINESE} "租户编号（TenantID，整数）："
LangString TenantLabel ${LANG_ENGLISH} "Tenant number (TenantID, an integer):"
LangString ShopLabel ${LANG_SIMPCHINESE} "门店编码（ShopCode，只能用字母、数字和英文符号）："
LangString ShopLabel ${LANG_ENGLISH} "Shop code (ShopCode: letters, digits and ASCII symbols only):"
LangString ImageLabel ${LANG_SIMPCHINESE} "抓拍图片文件夹（没有会自动创建）："
LangString ImageLabel ${LANG_ENGLISH} "Snapshot image folder (created if missing):"
LangString BrowseButton ${LANG_SIMPCHINESE} "浏览..."
LangString BrowseButton ${LANG_ENGLISH} "Browse..."
LangString BrowseTitle ${LANG_SIMPCHINESE} "选择抓拍图片文件夹"
LangString BrowseTitle ${LANG_ENGLISH} "Choose the snapshot image folder"
LangString PortLabel ${LANG_SIMPCHINESE} "本机服务端口（Port）："
LangString PortLabel ${LANG_ENGLISH} "Local service port (Port):"
LangString AutoStartLabel ${LANG_SIMPCHINESE} "登录 Windows 时自动启动"
LangString AutoStartLabel ${LANG_ENGLISH} "Start when I log on to Windows"
LangString BadTenant ${LANG_SIMPCHINESE} "租户编号要填一个整数，例如 1。"
LangString BadTenant ${LANG_ENGLISH} "The tenant number must be an integer, for example 1."
LangString BadShop ${LANG_SIMPCHINESE} "门店编码只能用字母、数字和英文符号，不能为空，也不能有空格或汉字：浏览器和云端都没法在请求头里带汉字。"
LangString BadShop ${LANG_ENGLISH} "The shop code must be letters, digits and ASCII symbols, not empty, without blanks or Chinese: no header can carry them."
LangString BadImages ${LANG_SIMPCHINESE} "请选择抓拍图片文件夹。"
LangString BadImages ${LANG_ENGLISH} "Please choose the snapshot image folder."
LangString BadImagesCreate ${LANG_SIMPCHINESE} "无法创建抓拍图片文件夹："
LangString BadImagesCreate ${LANG_ENGLISH} "The snapshot image folder cannot be created:"
LangString BadPort ${LANG_SIMPCHINESE} "端口要填 1 到 65535 之间的数字，例如 8090。"
LangString BadPort ${LANG_ENGLISH} "The port must be a number from 1 to 65535, for example 8090."
LangString StoppingService ${LANG_SIMPCHINESE} "正在停止正在运行的服务..."
LangString StoppingService ${LANG_ENGLISH} "Stopping the running service..."
LangString KeptConfig ${LANG_SIMPCHINESE} "保留已有的 quellin.json、数据库、日志和图片。"
LangString KeptConfig ${LANG_ENGLISH} "Keeping the existing quellin.json, database, logs and images."
LangString MenuViewer ${LANG_SIMPCHINESE} "打开工作记录查看器"
LangString MenuViewer ${LANG_ENGLISH} "Open the work-log viewer"
LangString MenuLogs ${LANG_SIMPCHINESE} "打开日志文件夹"
LangString MenuLogs ${LANG_ENGLISH} "Open the log folder"
LangString MenuUninstall ${LANG_SIMPCHINESE} "卸载"
LangString MenuUninstall ${LANG_ENGLISH} "Uninstall"
LangString DataTitle ${LANG_SIMPCHINESE} "卸载"
LangString DataTitle ${LANG_ENGLISH} "Uninstall"
LangString DataSubtitle ${LANG_SIMPCHINESE} "程序会被删除；数据默认保留。"
LangString DataSubtitle ${LANG_ENGLISH} "The program is removed; the data stays unless you tick the box."
LangString DataBox ${LANG_SIMPCHINESE} "同时删除程序文件夹里的数据（quellin.json、数据库、日志和 images 文件夹）；别处的图片文件夹不删"
LangString DataBox ${LANG_ENGLISH} "Also remove the data in the program folder (quellin.json, the database, the logs and its images folder); an image folder elsewhere stays"

Function .onInit
  ; The language of the system when it is Chinese, else English.
  System::Call 'kernel32::GetUserDefaultUILanguage() i .r0'
  IntOp $0 $0 & 0x3FF
  ${If} $0 = 4
    StrCpy $LANGUAGE ${LANG_SIMPCHINESE}
  ${Else}
    StrCpy $LANGUAGE ${LANG_ENGLISH}
  ${EndIf}
  StrCpy $TenantID "1"
  StrCpy $ShopCode ""
  StrCpy $ImagePath ""
  StrCpy $Port "8090"
  StrCpy $AutoStart ${BST_CHECKED}
  StrCpy $StartNow 1
  Call ReadOptions
FunctionEnd

; One option of the command line, $R3, into its answer.
Function TakeOption
  StrCpy $R6 $R3 8
  StrCpy $R7 $R3 6
  ${If} $R6 == "/TENANT="
    StrCpy $TenantID $R3 "" 8
  ${ElseIf} $R7 == "/SHOP="
    StrCpy $ShopCode $R3 "" 6
  ${ElseIf} $R6 == "/IMAGES="
    StrCpy $ImagePath $R3 "" 8
  ${ElseIf} $R7 == "/PORT="
    StrCpy $Port $R3 "" 6
  ${ElseIf} $R3 == "/NOAUTOSTART"
    StrCpy $AutoStart ${BST_UNCHECKED}
  ${ElseIf} $R3 == "/NOSTART"
    StrCpy $StartNow 0
  ${EndIf}
FunctionEnd

; Reads the answers of a silent install from the command line, split as
; Windows programs split theirs: at blanks outside double quotes, which may
; enclose a whole option or only its value (/IMAGES="D:\抓拍 图片").
Function ReadOptions
  ${GetParameters} $R0
  StrLen $R1 $R0
  StrCpy $R2 0
  StrCpy $R3 ""
  StrCpy $R4 0
  ${While} $R2 <= $R1
    ${If} $R2 = $R1
      StrCpy $R5 " "
    ${Else}
      StrCpy $R5 $R0 1 $R2
    ${EndIf}
    ${If} $R5 == '"'
      IntOp $R4 1 - $R4
    ${ElseIf} $R5 == " "
    ${AndIf} $R4 = 0
      ${If} $R3 != ""
        Call TakeOption
      ${EndIf}
      StrCpy $R3 ""
    ${Else}
      StrCpy $R3 "$R3$R5"
    ${EndIf}
    IntOp $R2 $R2 + 1
  ${EndWhile}
FunctionEnd

; $R9: 1 when every character of $0 is one of $R5, else 0.
Function CheckChars
  StrCpy $R9 0
  StrLen $R8 $0
  StrLen $R4 $R5
  StrCpy $R7 0
  ${While} $R7 < $R8
    StrCpy $R6 $0 1 $R7
    StrCpy $R3 0
    StrCpy $R2 0
    ${While} $R3 < $R4
      StrCpy $R1 $R5 1 $R3
      ${If} $R1 S== $R6
        StrCpy $R2 1
        ${Break}
      ${EndIf}
      IntOp $R3 $R3 + 1
    ${EndWhile}
    ${If} $R2 = 0
      Return
    ${EndIf}
    IntOp $R7 $R7 + 1
  ${EndWhile}
  StrCpy $R9 1
FunctionEnd

; $R9: 1 when $0 holds only decimal digits, at least one and at most 9 (so
; that it fits the configuration's 32-bit number) and not starting with 0
; unless it is 0, else 0.
Function CheckDigits
  StrCpy $R9 0
  StrLen $R8 $0
  ${If} $R8 < 1
  ${OrIf} $R8 > 9
    Return
  ${EndIf}
  StrCpy $R6 $0 1
  ${If} $R6 == "0"
  ${AndIf} $R8 > 1
    Return
  ${EndIf}
  StrCpy $R5 "0123456789"
  Call CheckChars
FunctionEnd

; $R9: 1 when $0 is not empty and holds only printable ASCII other than the
; blank (letters, digits, symbols), else 0.
Function CheckShopCode
  StrCpy $R9 0
  StrLen $R8 $0
  ${If} $R8 < 1
    Return
  ${EndIf}
  StrCpy $R5 "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!$\"#$$%&'()*+,-./:;<=>?@[\]^_`{|}~"
  Call CheckChars
FunctionEnd

; Writes $R0 to the open file $1 as UTF-8 (FileWrite would write the ANSI
; code page).
Function WriteUtf8
  System::Call 'kernel32::WideCharToMultiByte(i 65001, i 0, w R0, i -1, p 0, i 0, p 0, p 0) i .R1'
  System::Alloc $R1
  Pop $R2
  System::Call 'kernel32::WideCharToMultiByte(i 65001, i 0, w R0, i -1, p R2, i R1, p 0, p 0) i .R1'
  IntOp $R1 $R1 - 1  ; without the closing NUL
  System::Call 'kernel32::WriteFile(p r1, p R2, i R1, *i .R3, p 0) i .R4'
  System::Free $R2
FunctionEnd

; Checks the answers; on a wrong one, says why (a message box, or the log of
; a silent install) and sets $R9 to 0.
Function CheckSettings
  StrCpy $0 $TenantID
  Call CheckDigits
  ${If} $R9 = 0
    StrCpy $BadAnswer 3
    MessageBox MB_ICONEXCLAMATION|MB_OK "$(BadTenant)" /SD IDOK
    Return
  ${EndIf}
  StrCpy $0 $ShopCode
  Call CheckShopCode
  ${If} $R9 = 0
    StrCpy $BadAnswer 4
    MessageBox MB_ICONEXCLAMATION|MB_OK "$(BadShop)" /SD IDOK
    Return
  ${EndIf}
  StrCpy $0 $Port
  Call CheckDigits
  ${If} $R9 = 1
  ${AndIf} $Port > 0
  ${AndIf} $Port <= 65535
    StrCpy $R9 1
  ${Else}
    StrCpy $R9 0
    StrCpy $BadAnswer 5
    MessageBox MB_ICONEXCLAMATION|MB_OK "$(BadPort)" /SD IDOK
    Return
  ${EndIf}
  ${If} $ImagePath == ""
    StrCpy $R9 0
    StrCpy $BadAnswer 6
    MessageBox MB_ICONEXCLAMATION|MB_OK "$(BadImages)" /SD IDOK
    Return
  ${EndIf}
  ClearErrors
  CreateDirectory $ImagePath
  ${If} ${Errors}
  ${OrIfNot} ${FileExists} "$ImagePath\*.*"
    StrCpy $R9 0
    StrCpy $BadAnswer 6
    MessageBox MB_ICONEXCLAMATION|MB_OK "$(BadImagesCreate) $ImagePath" /SD IDOK
    Return
  ${EndIf}
  StrCpy $R9 1
FunctionEnd

Function SettingsPageCreate
  ${If} ${FileExists} "$INSTDIR\quellin.json"
    StrCpy $HasConfig 1
    Abort  ; an upgrade: the shop's settings stay as they are
  ${EndIf}
  StrCpy $HasConfig 0
  ${If} $ImagePath == ""
    StrCpy $ImagePath "$INSTDIR\images"
  ${EndIf}
  !insertmacro MUI_HEADER_TEXT "$(SettingsTitle)" "$(SettingsSubtitle)"
  nsDialogs::Create 1018
  Pop $0
  ${NSD_CreateLabel} 0 0 100% 10u "$(TenantLabel)"
  Pop $0
  ${NSD_CreateText} 0 11u 40% 12u "$TenantID"
  Pop $TenantField
  ${NSD_CreateLabel} 0 28u 100% 10u "$(ShopLabel)"
  Pop $0
  ${NSD_CreateText} 0 39u 40% 12u "$ShopCode"
  Pop $ShopField
  ${NSD_CreateLabel} 0 56u 100% 10u "$(ImageLabel)"
  Pop $0
  ${NSD_CreateDirRequest} 0 67u 80% 12u "$ImagePath"
  Pop $ImageField
  ${NSD_CreateBrowseButton} 82% 66u 18% 14u "$(BrowseButton)"
  Pop $0
  ${NSD_OnClick} $0 BrowseImages
  ${NSD_CreateLabel} 0 84u 100% 10u "$(PortLabel)"
  Pop $0
  ${NSD_CreateNumber} 0 95u 20% 12u "$Port"
  Pop $PortField
  ${NSD_CreateCheckbox} 0 114u 100% 12u "$(AutoStartLabel)"
  Pop $AutoStartBox
  ${NSD_SetState} $AutoStartBox $AutoStart
  nsDialogs::Show
FunctionEnd

Function BrowseImages
  ${NSD_GetText} $ImageField $0
  nsDialogs::SelectFolderDialog "$(BrowseTitle)" "$0"
  Pop $0
  ${If} $0 != error
    ${NSD_SetText} $ImageField "$0"
  ${EndIf}
FunctionEnd

Function SettingsPageLeave
  ${NSD_GetText} $TenantField $TenantID
  ${NSD_GetText} $ShopField $ShopCode
  ${NSD_GetText} $ImageField $ImagePath
  ${NSD_GetText} $PortField $Port
  ${NSD_GetState} $AutoStartBox $AutoStart
  Call CheckSettings
  ${If} $R9 = 0
    Abort  ; stay on the page
  ${EndIf}
FunctionEnd

; $0: the text as a JSON string's content (backslash and quote escaped).
Function JsonEscape
  ${WordReplace} $0 "\" "\\" "+" $0
  ${WordReplace} $0 '"' '\"' "+" $0
FunctionEnd

; Stops the running service: closes its tray window (the service then ends
; in order, its database closed) until the program file is free, which is
; when no process runs it any more; a service still starting has no window
; yet and is asked again. Gives up after 30 s.
!macro StopService un
Function ${un}StopService
  ${IfNot} ${FileExists} "$INSTDIR\quellin.exe"
    Return
  ${EndIf}
  StrCpy $1 0
  ${While} $1 < 150
    ClearErrors
    FileOpen $2 "$INSTDIR\quellin.exe" a
    ${IfNot} ${Errors}
      FileClose $2
      ${Break}
    ${EndIf}
    ${If} $1 = 0
      DetailPrint "$(StoppingService)"
    ${EndIf}
    FindWindow $0 "${TRAY_WINDOW_CLASS}"
    ${If} $0 <> 0
      SendMessage $0 ${WM_CLOSE} 0 0 /TIMEOUT=2000
    ${EndIf}
    Sleep 200
    IntOp $1 $1 + 1
  ${EndWhile}
FunctionEnd
!macroend
!insertmacro StopService ""
!insertmacro StopService "un."

Section "quellin"
  ${If} ${FileExists} "$INSTDIR\quellin.json"
    StrCpy $HasConfig 1
  ${EndIf}
  ${If} $HasConfig != 1
  ${AndIf} ${Silent}
    ${If} $ImagePath == ""
      StrCpy $ImagePath "$INSTDIR\images"
    ${EndIf}
    Call CheckSettings
    ${If} $R9 = 0
      SetErrorLevel $BadAnswer
      Quit
    ${EndIf}
  ${EndIf}

  Call StopService
  SetOutPath "$INSTDIR"
  SetOverwrite on
  File "${STAGE}\quellin.exe"
  File "${STAGE}\quellin.ico"
  File "${STAGE}\agent.bat"
  File "${STAGE}\README-windows.txt"
  File "${STAGE}\THIRD-PARTY-NOTICES.txt"
  CreateDirectory "$INSTDIR\logs"

  ${If} $HasConfig == 1
    DetailPrint "$(KeptConfig)"
    ; The viewer's address keeps the installed port (unknown after a zip: the answer given).
    ReadRegStr $0 HKCU "${SETTINGS_KEY}" "Port"
    ${If} $0 != ""
      StrCpy $Port $0
    ${EndIf}
  ${Else}
    ; UTF-8 with a byte-order mark and CRLF, as Notepad writes it.
    StrCpy $0 $ImagePath
    Call JsonEscape
    StrCpy $2 $0
    StrCpy $0 $ShopCode
    Call JsonEscape
    StrCpy $3 $0
    FileOpen $1 "$INSTDIR\quellin.json" w
    FileWriteByte $1 239
    FileWriteByte $1 187
    FileWriteByte $1 191
    StrCpy $R0 '{$\r$\n  "ImagePath": "$2",$\r$\n  "Port": "$Port",$\r$\n  "BrowserPort": $Port,$\r$\n'
    Call WriteUtf8
    StrCpy $R0 '  "TenantID": $TenantID,$\r$\n  "ShopCode": "$3",$\r$\n  "LocalIp": "",$\r$\n'
    Call WriteUtf8
    StrCpy $R0 '  "Url": {$\r$\n    "QuellinUrl": "",$\r$\n    "DevopsUrl": ""$\r$\n  },$\r$\n'
    Call WriteUtf8
    StrCpy $R0 '  "ApiToken": "",$\r$\n  "RetentionDays": 0,$\r$\n  "MinFreeMB": 0,$\r$\n'
    Call WriteUtf8
    StrCpy $R0 '  "PruneNotUploaded": false$\r$\n}$\r$\n'
    Call WriteUtf8
    FileClose $1
    WriteRegStr HKCU "${SETTINGS_KEY}" "Port" "$Port"
    WriteRegStr HKCU "${SETTINGS_KEY}" "ImagePath" "$ImagePath"
  ${EndIf}
  ; The start at logon: as answered on a new installation (or one from the
  ; zip), as it was on an upgrade.
  ClearErrors
  ReadRegDWORD $0 HKCU "${SETTINGS_KEY}" "AutoStart"
  ${If} ${Errors}
  ${OrIf} $HasConfig != 1
    ${If} $AutoStart == ${BST_CHECKED}
      WriteRegDWORD HKCU "${SETTINGS_KEY}" "AutoStart" 1
    ${Else}
      WriteRegDWORD HKCU "${SETTINGS_KEY}" "AutoStart" 0
    ${EndIf}
  ${EndIf}
  WriteRegStr HKCU "${SETTINGS_KEY}" "InstallDir" "$INSTDIR"

  ; Shortcuts start the program in its folder, where quellin.json is.
  SetOutPath "$INSTDIR"
  ReadRegDWORD $0 HKCU "${SETTINGS_KEY}" "AutoStart"
  ${If} $0 = 1
    CreateShortcut "$SMSTARTUP\${APP_NAME}.lnk" "$INSTDIR\quellin.exe" "" "$INSTDIR\quellin.ico"
  ${Else}
    Delete "$SMSTARTUP\${APP_NAME}.lnk"
  ${EndIf}
  CreateDirectory "$SMPROGRAMS\${APP_NAME}"
  WriteINIStr "$SMPROGRAMS\${APP_NAME}\$(MenuViewer).url" "InternetShortcut" "URL" "http://127.0.0.1:$Port/ui/"
  CreateShortcut "$SMPROGRAMS\${APP_NAME}\$(MenuLogs).lnk" "$INSTDIR\logs"
  CreateShortcut "$SMPROGRAMS\${APP_NAME}\$(MenuUninstall).lnk" "$INSTDIR\uninst.exe"

  WriteUninstaller "$INSTDIR\uninst.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${APP_NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninst.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninst.exe" /S'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\quellin.ico"
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1

  ${If} $StartNow = 1
    SetOutPath "$INSTDIR"
    Exec '"$INSTDIR\quellin.exe"'
  ${EndIf}
SectionEnd

Function un.onInit
  System::Call 'kernel32::GetUserDefaultUILanguage() i .r0'
  IntOp $0 $0 & 0x3FF
  ${If} $0 = 4
    StrCpy $LANGUAGE ${LANG_SIMPCHINESE}
  ${Else}
    StrCpy $LANGUAGE ${LANG_ENGLISH}
  ${EndIf}
  StrCpy $RemoveData ${BST_UNCHECKED}
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/REMOVEDATA" $R1
  ${IfNot} ${Errors}
    StrCpy $RemoveData ${BST_CHECKED}
  ${EndIf}
FunctionEnd

Function un.DataPageCreate
  !insertmacro MUI_HEADER_TEXT "$(DataTitle)" "$(DataSubtitle)"
  nsDialogs::Create 1018
  Pop $0
  ${NSD_CreateCheckbox} 0 0 100% 24u "$(DataBox)"
  Pop $RemoveDataBox
  ${NSD_SetState} $RemoveDataBox $RemoveData
  nsDialogs::Show
FunctionEnd

Function un.DataPageLeave
  ${NSD_GetState} $RemoveDataBox $RemoveData
FunctionEnd

Section "Uninstall"
  Call un.StopService
  Delete "$INSTDIR\quellin.exe"
  Delete "$INSTDIR\.quellin.exe.old"
  Delete "$INSTDIR\.quellin.exe.new"
  Delete "$INSTDIR\quellin.ico"
  Delete "$INSTDIR\agent.bat"
  Delete "$INSTDIR\README-windows.txt"
  Delete "$INSTDIR\THIRD-PARTY-NOTICES.txt"
  Delete "$SMSTARTUP\${APP_NAME}.lnk"
  RMDir /r "$SMPROGRAMS\${APP_NAME}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ${If} $RemoveData == ${BST_CHECKED}
    Delete "$INSTDIR\quellin.json"
    Delete "$INSTDIR\quellin.db"
    Delete "$INSTDIR\quellin.db-wal"
    Delete "$INSTDIR\quellin.db-shm"
    Delete "$INSTDIR\quellin.db-journal"
    RMDir /r "$INSTDIR\logs"
    RMDir /r "$INSTDIR\images"
    DeleteRegKey HKCU "${SETTINGS_KEY}"
  ${EndIf}
  Delete "$INSTDIR\uninst.exe"
  RMDir "$INSTDIR"  ; only when nothing is left in it
SectionEnd
