# Makes the MSI of a Windows build (cmake --build BUILD --target msi) from doc/windows/matice.wxs
# with wixl and msibuild (Debian's wixl and msitools). Run with cmake -P, given SOURCE_DIR, WORK (a
# folder of its own), EXE, NOTICES (the folder of its notices), OUTPUT, VERSION, ARCH (x86 or x64),
# VENDOR, SUMMARY, CONTACT, HOMEPAGE, WIXL, MSIBUILD and PYTHON. Two builds of one commit give the
# same MSI: the files take the time of the last commit (as the other packages' do), the product and
# component codes that wixl would draw at random are derived from the upgrade code, the version and
# the machine type, and the package code from the finished package itself (cmake/msi_summary.py).

# Runs a command and stops at its failure.
function(run)
  execute_process(COMMAND ${ARGV} WORKING_DIRECTORY ${WORK} RESULT_VARIABLE Result)
  if(NOT Result EQUAL 0)
    list(GET ARGV 0 Program)
    message(FATAL_ERROR "${Program} failed making the MSI: ${Result}")
  endif()
endfunction()

# The time: SOURCE_DATE_EPOCH, else the last commit's, as cmake/package_time.cmake finds it.
set(CPACK_MATICE_SOURCE_DIR ${SOURCE_DIR})
include(${SOURCE_DIR}/cmake/package_time.cmake)
if(NOT "$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
  message(FATAL_ERROR "no time for the MSI: neither SOURCE_DATE_EPOCH nor a git commit")
endif()
set(Epoch $ENV{SOURCE_DATE_EPOCH})

# The files, under the names they have in the MSI, with that time (the cabinet inside keeps it).
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
# The notices of what the exe links in (cmake/notices.cmake) lie beside matice's LICENSE.
set(Notices ${NOTICES}/LICENSE.mingw-w64 ${NOTICES}/LICENSE.libgcc)
file(COPY ${EXE} ${SOURCE_DIR}/README.md ${SOURCE_DIR}/LICENSE ${Notices} DESTINATION ${WORK})
run(touch -d @${Epoch} ${WORK}/matice.exe ${WORK}/README.md ${WORK}/LICENSE ${WORK}/LICENSE.mingw-w64
    ${WORK}/LICENSE.libgcc)

# One upgrade code for each machine type, the same for every version: a newer MSI replaces an
# older one of its own machine type, and refuses to install while the other machine type's matice
# is installed (doc/windows/matice.wxs). The names tell the two apart in the installed programs.
set(UpgradeCode_x64 9EB4DF5D-ED0C-41D2-995D-5ACF9011E2D1)
set(UpgradeCode_x86 357CBE37-78D2-44F3-841A-2B04673AF0B0)
set(ProductName_x64 "matice (64-bit)")
set(ProductName_x86 "matice (32-bit)")
if(ARCH STREQUAL "x64")
  set(OtherArch x86)
elseif(ARCH STREQUAL "x86")
  set(OtherArch x64)
else()
  message(FATAL_ERROR "ARCH is ${ARCH}, not x86 or x64")
endif()
set(UpgradeCode ${UpgradeCode_${ARCH}})
# The product code changes with the version (and the machine type, whose upgrade code it is
# derived from). The components' codes stay with every version, and differ with the machine type,
# whose files lie in another folder. The package code is written last, from the finished package.
string(UUID ProductCode NAMESPACE ${UpgradeCode} NAME "matice ${VERSION} ${ARCH}" TYPE SHA1 UPPER)
foreach(Component Program Documents)
  string(UUID ${Component}Guid NAMESPACE ${UpgradeCode} NAME "${Component} ${ARCH}" TYPE SHA1 UPPER)
endforeach()

if(ARCH STREQUAL "x64")
  set(ProgramFiles ProgramFiles64Folder)
  set(Win64 yes)
else()
  set(ProgramFiles ProgramFilesFolder)
  set(Win64 no)
endif()
# wixl finds the files in the folder it runs in.
run(${WIXL} -a ${ARCH} -o ${OUTPUT} -D Version=${VERSION} -D ProductCode=${ProductCode}
    -D UpgradeCode=${UpgradeCode} -D OtherUpgradeCode=${UpgradeCode_${OtherArch}}
    -D ProductName=${ProductName_${ARCH}} -D OtherProductName=${ProductName_${OtherArch}}
    -D Vendor=${VENDOR} -D Summary=${SUMMARY} -D Contact=${CONTACT} -D Homepage=${HOMEPAGE}
    -D ProgramFiles=${ProgramFiles} -D Win64=${Win64} -D ProgramGuid=${ProgramGuid}
    -D DocumentsGuid=${DocumentsGuid} ${SOURCE_DIR}/doc/windows/matice.wxs)

# The folder on the system PATH, after what is there, and off it again when matice is removed
# (wixl has no Environment element): "=" sets the variable, "-" removes the value on removal, "*"
# is the system's environment, [~] the value it had.
file(WRITE ${WORK}/Environment.idt "Environment\tName\tValue\tComponent_
s72\tl255\tL255\ts72
Environment\tEnvironment
PathEntry\t=-*PATH\t[~];[INSTALLDIR]\tProgram
")
set(Sequence "INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES")
run(${MSIBUILD} ${OUTPUT} -i ${WORK}/Environment.idt
    -q "${Sequence} ('RemoveEnvironmentStrings', 3300)"
    -q "${Sequence} ('WriteEnvironmentStrings', 5200)")

# Last, the times wixl ran and the package code: derived from every byte of the package, so that
# any change of what it holds or of how it was made gives another code.
run(${PYTHON} ${SOURCE_DIR}/cmake/msi_summary.py ${OUTPUT} ${Epoch})
