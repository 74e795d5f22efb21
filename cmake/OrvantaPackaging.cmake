# Installs the SDK's libraries and headers and exports them as orvanta:: targets, so an application
# can find_package(OrvantaBotSDK).
include(CMakePackageConfigHelpers)
include(GNUInstallDirs)

get_property(_orvanta_exported GLOBAL PROPERTY ORVANTA_EXPORTED_TARGETS)
if(_orvanta_exported)
  install(TARGETS orvanta_options orvanta_generated_options ${_orvanta_exported}
          EXPORT OrvantaBotSDKTargets
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
          INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  install(EXPORT OrvantaBotSDKTargets NAMESPACE orvanta:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/OrvantaBotSDK)
  configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/OrvantaBotSDKConfig.cmake.in
    ${CMAKE_CURRENT_BINARY_DIR}/OrvantaBotSDKConfig.cmake
    INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/OrvantaBotSDK)
  write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/OrvantaBotSDKConfigVersion.cmake
    COMPATIBILITY SameMinorVersion)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/OrvantaBotSDKConfig.cmake
                ${CMAKE_CURRENT_BINARY_DIR}/OrvantaBotSDKConfigVersion.cmake
          DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/OrvantaBotSDK)
endif()
