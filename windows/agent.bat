@echo off
rem Started by quellin.exe once its daily update has put the new program in
rem place of the running one. Stops the running service the way the end of a
rem session does (its tray window is asked to close, so the database is closed
rem cleanly), then starts the new program in this folder, which holds
rem quellin.json, as its working folder. What it does goes to logs\agent.log.
rem Kept to ASCII: cmd.exe reads a batch file in the console's code page.
setlocal
cd /d "%~dp0"
if not exist logs mkdir logs
set "log=%~dp0logs\agent.log"
>>"%log%" echo %date% %time% update installed, restarting quellin.exe in %~dp0

rem The update job finishes its run once this script has started.
ping -n 3 127.0.0.1 >nul

set tries=0
:stop
rem Without /f, taskkill asks the program's windows to close. Status 128:
rem no such process (left), anything else: asked again after a second.
taskkill /im quellin.exe >nul 2>&1
if errorlevel 128 goto stopped
set /a tries+=1
if %tries% geq 30 goto force
ping -n 2 127.0.0.1 >nul
goto stop

:force
>>"%log%" echo %date% %time% quellin.exe still running after 30 s: ended by force
taskkill /f /im quellin.exe >nul 2>&1
ping -n 2 127.0.0.1 >nul

:stopped
>>"%log%" echo %date% %time% old quellin.exe ended
start "" "%~dp0quellin.exe"
if errorlevel 1 (
  >>"%log%" echo %date% %time% starting quellin.exe failed
  exit /b 1
)
>>"%log%" echo %date% %time% new quellin.exe started
endlocal
