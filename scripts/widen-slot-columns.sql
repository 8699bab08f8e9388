-- Writes the statements that widen the slot tables' text columns to
-- VARCHAR(255), what the spot window accepts, on an event database set up
-- from an older schema. It changes nothing itself: read what it writes, then
-- run it. On the server, as the database's administrator:
--
--   mariadb -N sembrol2 < widen-slot-columns.sql               (see the statements)
--   mariadb -N sembrol2 < widen-slot-columns.sql | mariadb sembrol2   (run them)
--
-- One ALTER TABLE per slot table that has a column narrower than 255
-- characters, none when every column is wide enough (running it again writes
-- nothing). Each column keeps its NULL or NOT NULL, its default, its
-- character set, its collation and its comment; no other table or column is
-- touched.
SET SESSION group_concat_max_len = 1048576;
SELECT CONCAT(
         'ALTER TABLE `', TABLE_NAME, '` ',
         GROUP_CONCAT(
           CONCAT('MODIFY `', COLUMN_NAME, '` VARCHAR(255)',
                  ' CHARACTER SET ', CHARACTER_SET_NAME, ' COLLATE ', COLLATION_NAME,
                  IF(IS_NULLABLE = 'YES', ' NULL', ' NOT NULL'),
                  -- MariaDB lists a default as SQL (quoted text, or NULL); MySQL as its value.
                  IF(COLUMN_DEFAULT IS NULL, '',
                     CONCAT(' DEFAULT ',
                            IF(VERSION() LIKE '%MariaDB%', COLUMN_DEFAULT, QUOTE(COLUMN_DEFAULT)))),
                  -- Quotes doubled, nothing escaped with a backslash: the client's batch
                  -- output escapes backslashes, tabs and line ends itself.
                  IF(COLUMN_COMMENT = '', '',
                     CONCAT(' COMMENT ''', REPLACE(COLUMN_COMMENT, '''', ''''''), '''')))
           ORDER BY ORDINAL_POSITION SEPARATOR ', '),
         ';') AS `statement`
FROM information_schema.COLUMNS
WHERE TABLE_SCHEMA = DATABASE()
  AND TABLE_NAME IN ('SSB', 'CW', 'FT8', 'FT4', 'RTTY', 'PSK', 'JT65', 'JT9', 'SSTV', 'DIGI',
                     'ECHO', 'FM', 'DMR')
  AND DATA_TYPE IN ('char', 'varchar')
  AND CHARACTER_MAXIMUM_LENGTH < 255
GROUP BY TABLE_NAME
ORDER BY FIELD(TABLE_NAME, 'SSB', 'CW', 'FT8', 'FT4', 'RTTY', 'PSK', 'JT65', 'JT9', 'SSTV',
               'DIGI', 'ECHO', 'FM', 'DMR');
