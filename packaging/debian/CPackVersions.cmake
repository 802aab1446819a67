# Read by cpack for each package it makes: kest depends on the pylo of the same version.
set(CPACK_DEBIAN_KEST_PACKAGE_DEPENDS "pylo (= ${CPACK_PACKAGE_VERSION})")
