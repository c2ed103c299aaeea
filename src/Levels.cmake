# The level of every folder under src/. A folder includes headers of its own
# folder and of folders on a lower level only: includes point down, never
# sideways or up. The build checks this for every subsystem (see
# cmake/OxSubsystem.cmake); a folder missing from this table is an error.
#
#   0 idl        the type library's header and identifiers, for everyone
#   1 base       what every subsystem uses: locks, GUID order, application
#                directory, directory walker, exception guard, the bindings
#                to xparam.dll and zorlog.dll, document helpers
#   2 weakref    objects that services hand out and hold
#     xparam
#   3 registry   services standing on base and those objects; they reach
#     instances  one another only through IOxCore
#     tasks
#     config
#     storage
#   4 msgbus     dispatch runs on the task queues
#   5 i18n       announces locale changes on the bus
#   6 core       module entry, the core object, start-up, launcher
set(OX_SUBSYSTEM_LEVELS
  idl=0
  base=1
  weakref=2 xparam=2
  registry=3 instances=3 tasks=3 config=3 storage=3
  msgbus=4
  i18n=5
  core=6)
