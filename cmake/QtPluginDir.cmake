# QMAYA_QT_PLUGIN_INSTALL_DIR: Qt's own plug-in directory for the Qt in use,
# relative to the install prefix, so that `cmake --install --prefix P` puts the
# plug-in where that Qt looks for it below P.
if(QT_MAJOR_VERSION EQUAL 6)
    set(_qt_plugins "${QT6_INSTALL_PLUGINS}")
else()
    get_target_property(_qmake Qt5::qmake IMPORTED_LOCATION)
    execute_process(COMMAND "${_qmake}" -query QT_INSTALL_PLUGINS
                    OUTPUT_VARIABLE _qt_plugins OUTPUT_STRIP_TRAILING_WHITESPACE)
    execute_process(COMMAND "${_qmake}" -query QT_INSTALL_PREFIX
                    OUTPUT_VARIABLE _qt_prefix OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(IS_ABSOLUTE "${_qt_plugins}" AND _qt_prefix)
        file(RELATIVE_PATH _qt_plugins "${_qt_prefix}" "${_qt_plugins}")
    endif()
endif()
if(NOT _qt_plugins OR IS_ABSOLUTE "${_qt_plugins}")
    set(_qt_plugins "${CMAKE_INSTALL_LIBDIR}/qt${QT_MAJOR_VERSION}/plugins")
endif()
set(QMAYA_QT_PLUGIN_INSTALL_DIR "${_qt_plugins}" CACHE STRING
    "Qt plug-in directory, relative to the install prefix")
