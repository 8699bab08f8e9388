-- Demo data for the local event server, loaded after src/db/schema.sql into an
-- empty sembrol2: the settings row and a few users. Tests rely on these values.

SET NAMES utf8mb4;

UPDATE `Preferencias` SET
  `Titulo` = 'Evento Especial Velmora 2027',
  `QTC` = 'Bienvenidos al evento. Liberad la banda al terminar, por favor.',
  `Version` = '156',
  `Clusterdir` = '127.0.0.1',
  `Clusterpuerto` = '7300',
  `Clustertipo` = '0',
  `Clustermyc` = '*',
  `Clusterspot` = 'EG7VEL',
  `Clusterpass` = '',
  `Secuencia` = 0
WHERE `ID` = 1;

INSERT INTO `Usuarios` (`Indicativo`, `Clave`, `Nombre`, `Admin`) VALUES
  ('ADMIN1', 'ADMINPASS', 'Administración Velmora', '1'),
  ('EA1AAA', 'CLAVE1', 'José Núñez', '0'),
  ('EA2BBB', 'CLAVE2', 'María Peña', '0');
