# Adapters of the disk ports: target_sources(hibernest_platform_linux PRIVATE ...) and the same for hibernest_platform_fake.
