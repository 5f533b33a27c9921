# Third-party packages, all from Debian 12 (scripts/install-deps.sh installs them).
find_package(Threads REQUIRED)
find_package(OpenMP REQUIRED COMPONENTS CXX)
find_package(Boost 1.74 REQUIRED COMPONENTS log log_setup filesystem program_options locale regex thread
             date_time stacktrace_backtrace)
# QCustomPlot's package expects Qt5::PrintSupport to exist, so Qt comes first. Svg draws the bundle's icons;
# LinguistTools brings lrelease and lupdate for the translation step (cmake/QuillonGui.cmake).
find_package(Qt5 5.15 REQUIRED COMPONENTS Core Gui Widgets Network PrintSupport Svg Test LinguistTools)
# The Qt 5 build of QCustomPlot (target QCustomPlot::QCustomPlot), never its Qt 6 build.
find_package(QCustomPlot REQUIRED)
# Qt asks its users for a bare -fPIC, which nvcc rejects; CMake already gives CUDA files the flag through
# POSITION_INDEPENDENT_CODE, so keep Qt's request to C and C++.
get_target_property(_quillon_qt_options Qt5::Core INTERFACE_COMPILE_OPTIONS)
if(NOT _quillon_qt_options)
  set(_quillon_qt_options "")
endif()
list(REMOVE_ITEM _quillon_qt_options -fPIC)
list(APPEND _quillon_qt_options $<$<COMPILE_LANGUAGE:C,CXX>:-fPIC>)
set_target_properties(Qt5::Core PROPERTIES INTERFACE_COMPILE_OPTIONS "${_quillon_qt_options}")
find_package(TIFF REQUIRED)
find_package(ZLIB REQUIRED)
find_package(kissfft CONFIG REQUIRED COMPONENTS SHARED float)
find_package(glm CONFIG REQUIRED)
# Meshes keep VTK polygon data. The GUI's Qt module and the 3-D view's rendering modules are found here too:
# this first call defines every VTK target, and only the modules asked for here get their own dependencies
# found (X11, GLEW, Qt5::OpenGL, FreeType). Finding a module links nothing: only the 3-D view's library
# (widgets/viewer3d) links the rendering modules.
find_package(VTK 9 REQUIRED COMPONENTS CommonCore CommonDataModel GUISupportQt RenderingCore RenderingOpenGL2
  RenderingAnnotation RenderingFreeType InteractionStyle FiltersSources)
# VTK::CommonMath carries VTK's bundled kissfft, whose target exports kiss_fft_scalar=double to every
# consumer; the FFT image links Debian's single-precision kissfft, which exports kiss_fft_scalar=float.
# Both definitions reached every compile line ("kiss_fft_scalar redefined"), and the link order decided
# which one won: with double, kiss_fft_cpx would no longer match the float library. Only VTK's own
# vtkFFT.h needs that definition and nothing here includes it, so it is removed from VTK's target.
if(TARGET VTK::kissfft)
  set_property(TARGET VTK::kissfft PROPERTY INTERFACE_COMPILE_DEFINITIONS "")
endif()
find_package(PkgConfig REQUIRED)
# xraylib: public physical data read by the resources generator at build time only.
pkg_check_modules(XRAYLIB REQUIRED IMPORTED_TARGET libxrl)
# The TIFF writer compresses strips in parallel with libdeflate, the Deflate library libtiff itself uses.
pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET GLOBAL libdeflate)
