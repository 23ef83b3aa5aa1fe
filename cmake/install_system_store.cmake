# Run by `cmake --install` (component system_store, Linux): makes the system
# store directory, where every host on the machine looks for the store. That
# is VELMORA_SYSTEM_STORE_DIR (the module's own, /var/lib/velmora), or the
# directory that VELMORA_SYSTEM_DIR names while the install runs, as the
# module reads it too; under $DESTDIR when that is set.
#
# A directory that is there already is left as it is. A new one is given the
# group VELMORA_STORE_GROUP (the build's, or the environment's while the
# install runs) and its set-group-id bit, mode 2770, when that group exists:
# the store that the module makes there is then shared by the group's users
# (README: "Sharing the store between users"). Without such a group it gets
# mode 0755: the store is then its first user's alone.
set(store_dir "$ENV{VELMORA_SYSTEM_DIR}")
if(store_dir STREQUAL "")
  set(store_dir "${VELMORA_SYSTEM_STORE_DIR}")
endif()
if(DEFINED ENV{VELMORA_STORE_GROUP})
  set(store_group "$ENV{VELMORA_STORE_GROUP}")
else()
  set(store_group "${VELMORA_STORE_GROUP}")
endif()
set(store_dir "$ENV{DESTDIR}${store_dir}")
string(CONCAT share_hint "to share the store, make a group of the users whose hosts trust one "
       "another and run as root: chgrp GROUP ${store_dir} && chmod 2770 ${store_dir}")

if(IS_DIRECTORY "${store_dir}")
  message(STATUS "Keeping the store directory: ${store_dir}, as it is")
  return()
endif()
execute_process(COMMAND mkdir -p -m 0755 "${store_dir}" RESULT_VARIABLE failed ERROR_VARIABLE why)
if(failed)
  string(STRIP "${why}" why)
  message(STATUS "Cannot make the store directory ${store_dir} (${why}): until it is there, "
                 "every host keeps its store beside its executable; as root: "
                 "install -d -m 2770 -g GROUP ${store_dir}")
  return()
endif()
set(group_found 1)
if(NOT store_group STREQUAL "")
  execute_process(COMMAND getent group "${store_group}" RESULT_VARIABLE group_found OUTPUT_QUIET)
endif()
if(group_found EQUAL 0)
  execute_process(COMMAND chgrp "${store_group}" "${store_dir}" RESULT_VARIABLE failed)
  if(NOT failed)
    execute_process(COMMAND chmod 2770 "${store_dir}" RESULT_VARIABLE failed)
  endif()
  if(NOT failed)
    message(STATUS "Made the store directory: ${store_dir}, shared by the group ${store_group}")
    return()
  endif()
  message(STATUS "Made the store directory ${store_dir}, but could not give it the group "
                 "${store_group}; ${share_hint}")
elseif(store_group STREQUAL "")
  message(STATUS "Made the store directory: ${store_dir}, its owner's alone; ${share_hint}")
else()
  message(STATUS "Made the store directory: ${store_dir}, its owner's alone: there is no group "
                 "${store_group}; ${share_hint}")
endif()
